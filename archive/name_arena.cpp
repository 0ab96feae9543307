/*
 * Bump allocation over a linked list of blocks: Store cuts each copy from the head block, and
 * Clear invalidates every pointer handed out.
 */
#include "archive/name_arena.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace mirelune::archive {

namespace {
// Blocks grow from small to large, so that a small archive costs little.
constexpr size_t kFirstBlockBytes = 1024;
constexpr size_t kLargestBlockBytes = 64 * 1024;
}  // namespace

char* NameArena::Store(const char* bytes, size_t size) {
  const size_t need = size + 1;
  if (head_ == nullptr || head_->capacity - head_->used < need) {
    // A first name of 5000 bytes gets a block of exactly 5001, and nextBlock_ still only doubles
    // to 2048.
    const size_t capacity = std::max(nextBlock_, need);
    char* raw = new (std::nothrow) char[sizeof(Block) + capacity];
    if (raw == nullptr) return nullptr;
    head_ = new (raw) Block{head_, 0, capacity};
    nextBlock_ = std::min(nextBlock_ * 2, kLargestBlockBytes);
  }
  char* copy = reinterpret_cast<char*>(head_ + 1) + head_->used;
  memcpy(copy, bytes, size);
  copy[size] = '\0';
  head_->used += need;
  return copy;
}

void NameArena::Clear() {
  while (head_ != nullptr) {
    // Read before the delete, because the link lives inside the memory being freed.
    Block* next = head_->next;
    delete[] reinterpret_cast<char*>(head_);
    head_ = next;
  }
  nextBlock_ = kFirstBlockBytes;
}

}  // namespace mirelune::archive
