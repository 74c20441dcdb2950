// Heap allocations made by the calling thread between start and stop, in the test
// program and in every module it loaded (see allocation_counter.cpp). Where the counter
// is not built (sanitizer builds), FX_COUNTS_ALLOCATIONS is not defined.
#pragma once

namespace fxtest {

void startCountingAllocations();
long stopCountingAllocations();

} // namespace fxtest
