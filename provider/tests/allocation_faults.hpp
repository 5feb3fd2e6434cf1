// Allocations through operator new that fail on request, for the tests of what a handler does
// when memory runs out.
#pragma once

namespace tslytest {

// From now on the n-th allocation fails with std::bad_alloc (0: none fails). With providerOnly,
// only allocations that code of the provider's shared module makes are counted.
void FailAllocation(long n, bool providerOnly);
// The allocations counted since the last FailAllocation.
long AllocationsSeen();

}  // namespace tslytest
