#include "host/large_blocks.h"

#include <sys/mman.h>

#include <cstdint>

namespace mirelune::platform {

namespace {

// The size of the large pages Linux gives anonymous memory on x86-64 and
// arm64 (transparent huge pages): a block of at least one is mapped in whole
// ones, on their boundaries, so that every part of it can have them. A
// smaller block keeps small pages: a large one would be zeroed whole at the
// first touch of a few bytes of it.
constexpr size_t kLargePage = size_t{2} << 20;
constexpr size_t kSmallPage = 4096;

size_t MappedSize(size_t bytes) {
  if (bytes == 0) bytes = 1;
  const size_t unit = bytes >= kLargePage ? kLargePage : kSmallPage;
  return (bytes + unit - 1) / unit * unit;
}

}  // namespace

void* AllocateLargeBlock(size_t bytes) {
  if (bytes > SIZE_MAX / 2) return nullptr;
  const size_t size = MappedSize(bytes);
  if (size < kLargePage) {
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
  }
  // One page more than the block, so that a boundary lies within it.
  void* mapped = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t block = (start + kLargePage - 1) & ~(uintptr_t{kLargePage} - 1);
  const uintptr_t end = start + size + kLargePage;
  if (block > start) munmap(mapped, block - start);
  if (end > block + size) munmap(reinterpret_cast<void*>(block + size), end - (block + size));
#ifdef MADV_HUGEPAGE
  // Only a hint: where the system has none to give (or gives them to all
  // memory anyway), the block has small pages and works the same.
  madvise(reinterpret_cast<void*>(block), size, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(block);
}

void FreeLargeBlock(void* block, size_t bytes) {
  if (block == nullptr) return;
  munmap(block, MappedSize(bytes));
}

}  // namespace mirelune::platform
