#pragma once
// Storage for the names of one loaded index: a few large blocks instead of an
// allocation per name, released all at once. Rows that name the same stored
// bytes share one copy.

#include <cstddef>

namespace mirelune::archive {

class NameArena {
 public:
  NameArena() = default;
  ~NameArena() { Clear(); }
  NameArena(const NameArena&) = delete;
  NameArena& operator=(const NameArena&) = delete;

  // A NUL-terminated copy of size bytes; null when there is no memory.
  char* Store(const char* bytes, size_t size);
  void Clear();

 private:
  struct Block {
    Block* next;
    size_t used;
    size_t capacity;  // bytes that follow the block header
  };
  Block* head_ = nullptr;
  size_t nextBlock_ = 1024;
};

}  // namespace mirelune::archive
