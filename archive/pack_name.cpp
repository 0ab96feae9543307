/*
 * Folds names byte by byte for comparison, hashing and map keys, so that the three agree, and
 * allocates the slots that the header's templates probe.
 */
#include "archive/pack_name.h"

#include <new>

namespace mirelune::archive {

bool PackNamesMatch(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); ++i) {
    if (FoldPackNameByte(static_cast<unsigned char>(left[i])) != FoldPackNameByte(static_cast<unsigned char>(right[i]))) {
      return false;
    }
  }
  return true;
}

uint32_t HashPackName(std::string_view name) {
  // FNV-1a over the folded bytes.
  uint32_t hash = 2166136261u;
  for (char c : name) {
    hash ^= FoldPackNameByte(static_cast<unsigned char>(c));
    hash *= 16777619u;
  }
  return hash;
}

std::string PackNameKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(FoldPackNameByte(static_cast<unsigned char>(c)));
  return key;
}

bool PackNameIndex::Allocate(uint64_t rows) {
  // A power of two, so that mask_ can wrap a probe: 9 rows ask for 18 slots and get 32. The free
  // slots left over end the probe for an absent name.
  uint64_t capacity = 16;
  while (capacity < rows * 2) capacity *= 2;
  std::unique_ptr<Slot[]> slots(new (std::nothrow) Slot[capacity]);
  if (!slots) return false;
  // The array new leaves the slots uninitialised, and Probe stops only at a negative row.
  for (uint64_t i = 0; i < capacity; ++i) slots[i] = {0, -1};
  slots_ = std::move(slots);
  mask_ = static_cast<uint32_t>(capacity - 1);
  return true;
}

void PackNameIndex::Clear() {
  slots_.reset();
  mask_ = 0;
}

}  // namespace mirelune::archive
