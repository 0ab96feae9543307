#pragma once
// Records the largest single allocation made through operator new since the
// last reset, so that tests can show that a damaged size in an archive never
// turns into a huge allocation (which a system with overcommit would grant).

#include <cstddef>

namespace mirelune::testing {

void ResetLargestAllocation();
size_t LargestAllocation();

}  // namespace mirelune::testing
