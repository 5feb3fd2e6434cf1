// The replacement of operator new behind allocation_faults.hpp; malloc and free underneath.
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "allocation_faults.hpp"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<long> gFailAt{0};
std::atomic<long> gSeen{0};
std::atomic<bool> gProviderOnly{false};

bool CalledFromProvider(void* caller) {
    Dl_info info{};
    return dladdr(caller, &info) != 0 && info.dli_fname != nullptr &&
           std::strstr(info.dli_fname, "TSLYFCProvider") != nullptr;
}

}  // namespace

namespace tslytest {

void FailAllocation(long n, bool providerOnly) {
    gFailAt = 0;
    gSeen = 0;
    gProviderOnly = providerOnly;
    gFailAt = n;
}

long AllocationsSeen() { return gSeen.load(); }

}  // namespace tslytest

namespace {

// nullptr when the allocation is to fail or memory runs out.
void* Allocate(std::size_t size, void* caller) {
    if (gFailAt.load() > 0 && (!gProviderOnly.load() || CalledFromProvider(caller)) && ++gSeen == gFailAt.load())
        return nullptr;
    return std::malloc(size != 0 ? size : 1);
}

}  // namespace

// Every form but the aligned ones, so that each pair meets malloc and free.
void* operator new(std::size_t size) {
    void* p = Allocate(size, __builtin_return_address(0));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size) {
    void* p = Allocate(size, __builtin_return_address(0));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, __builtin_return_address(0));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, __builtin_return_address(0));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
