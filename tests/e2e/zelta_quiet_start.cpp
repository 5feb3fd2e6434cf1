// A program that uses the library as any caller may: starts it with the flag word 0 (console off)
// and no data directory, and prints nothing of its own. Exit 0 when the start-up found adapters.
#include "zelta.h"

int main()
{
    if (ZELTA_Initialize(0, nullptr) != 0)
        return 1;
    const bool found = ZELTA_GetAdapterCount() > 0;
    ZELTA_Uninitialize();
    return found ? 0 : 2;
}
