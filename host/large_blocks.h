#pragma once
// Memory for the few large buffers a thread keeps while it works (a content
// held whole for a comparison and a write), taken from the system in
// whole pages rather than from the heap. Where the system hands out large
// pages on request, such a block is asked for with them: a buffer of many
// megabytes is then first touched in a few faults instead of one for every
// 4 KiB page, which is what its first use costs otherwise.

#include <cstddef>

namespace mirelune::platform {

// A block of at least `bytes` bytes, readable and writable, its pages zero;
// null when there is no memory for it.
void* AllocateLargeBlock(size_t bytes);
// Gives back a block of AllocateLargeBlock; `bytes` is the count it was asked
// for. Null is ignored.
void FreeLargeBlock(void* block, size_t bytes);

}  // namespace mirelune::platform
