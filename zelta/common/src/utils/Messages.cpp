#include "Messages.h"

void PrintMessage(const char* /*text*/)
{
}
