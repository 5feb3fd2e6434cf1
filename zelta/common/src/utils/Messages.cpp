#include "Messages.h"

#include "ServiceSeam.h"

// Tests may listen in through the seam; otherwise nothing is shown or kept.
void PrintMessage(const char* text)
{
    ServiceAnswer<&PrintMessage>(0, text);
}
