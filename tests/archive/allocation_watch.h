#pragma once
// Records the largest single allocation made through operator new since the
// last reset, and the sum of all of them, so that tests can show that a damaged size in an archive never
// turns into a huge allocation (which a system with overcommit would grant).

#include <cstddef>

namespace mirelune::testing {

void ResetLargestAllocation();  // also restarts AllocatedBytes()
size_t LargestAllocation();
// All bytes asked for since the reset, released or not.
size_t AllocatedBytes();

}  // namespace mirelune::testing
