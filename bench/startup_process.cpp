// One start-up of the library in a process of its own, as a caller starts it: ZELTA_Initialize
// with the console off on the machine VNSIM_MACHINE_DIR names. Writes the start-up's wall time in
// nanoseconds and the number of adapters it found; exit 1 when it failed.
#include <chrono>
#include <cstdio>

#include "zelta.h"

int main()
{
    const auto start = std::chrono::steady_clock::now();
    const uint32_t status = ZELTA_Initialize(0, nullptr);
    const auto took = std::chrono::steady_clock::now() - start;
    if (status != 0)
        return 1;
    std::printf("%lld %u\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()),
                ZELTA_GetAdapterCount());
    return 0;
}
