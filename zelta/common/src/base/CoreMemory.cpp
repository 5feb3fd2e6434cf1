// Every block of the library, and every block it hands to its callers, comes from here.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "CoreLog.h"

namespace {

std::atomic<uint32_t> AllocationsBeforeFailure{0};

bool InjectedFailure()
{
    uint32_t left = AllocationsBeforeFailure.load();
    while (left != 0 && !AllocationsBeforeFailure.compare_exchange_weak(left, left - 1)) {
    }
    return left == 1;
}

}  // namespace

void CoreFailAllocation(uint32_t nth) { AllocationsBeforeFailure.store(nth); }

void* CoreMalloc(uint32_t size)
{
    if (size == 0) {
        CoreLogMessage(LOG_LEVEL_WARNING, "CoreMalloc: Attempted to allocate ZERO bytes - returning NULL...");
        return nullptr;
    }
    if (InjectedFailure())
        return nullptr;
    return std::malloc(size);
}

void* CoreMallocZero(uint32_t size)
{
    void* block = CoreMalloc(size);
    if (block != nullptr)
        std::memset(block, 0, size);
    return block;
}

void CoreFree(void* block)
{
    if (block == nullptr) {
        CoreLogMessage(LOG_LEVEL_WARNING, "CoreFree: Attempted to free NULL pointer...");
        return;
    }
    std::free(block);
}

int32_t CoreFreeChecked(void* block)
{
    if (block == nullptr)
        return -1;
    CoreFree(block);
    return 0;
}
