#include "host/large_blocks.h"

#include <windows.h>

namespace mirelune::platform {

// Windows gives large pages only to a process holding the right to lock
// memory, which a game's updater does not ask for: the block is committed
// memory of the ordinary page size, straight from the system.
void* AllocateLargeBlock(size_t bytes) {
  return VirtualAlloc(nullptr, bytes == 0 ? 1 : bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreeLargeBlock(void* block, size_t /*bytes*/) {
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace mirelune::platform
