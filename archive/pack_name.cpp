#include "archive/pack_name.h"

#include <new>

#include "archive/pack_format.h"

namespace mirelune::archive {

bool PackNamesMatch(const char* left, const char* right) {
  const auto* a = reinterpret_cast<const unsigned char*>(left);
  const auto* b = reinterpret_cast<const unsigned char*>(right);
  for (;; ++a, ++b) {
    if (FoldPackNameByte(*a) != FoldPackNameByte(*b)) return false;
    if (*a == 0) return true;
  }
}

uint32_t HashPackName(const char* name) {
  // FNV-1a over the folded bytes.
  uint32_t hash = 2166136261u;
  for (const auto* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    hash ^= FoldPackNameByte(*p);
    hash *= 16777619u;
  }
  return hash;
}

void PackNameIndex::Enter(Slot* slots, uint32_t mask, const PackEntry* rows, int32_t row) {
  const char* name = rows[row].pszName;
  if (name == nullptr) return;
  const uint32_t hash = HashPackName(name);
  for (uint32_t at = hash & mask;; at = (at + 1) & mask) {
    Slot& slot = slots[at];
    if (slot.row < 0) {
      slot = {hash, row};
      return;
    }
    // A later row with a matching name is never reached by a scan either.
    if (slot.hash == hash && PackNamesMatch(rows[slot.row].pszName, name)) return;
  }
}

bool PackNameIndex::Build(const PackEntry* rows, int32_t count) {
  Clear();
  // At most half full, so that probe runs stay short.
  uint64_t capacity = 16;
  while (capacity < uint64_t(count) * 2) capacity *= 2;
  std::unique_ptr<Slot[]> slots(new (std::nothrow) Slot[capacity]);
  if (!slots) return false;
  for (uint64_t i = 0; i < capacity; ++i) slots[i] = {0, -1};
  const uint32_t mask = static_cast<uint32_t>(capacity - 1);
  for (int32_t row = 0; row < count; ++row) Enter(slots.get(), mask, rows, row);
  slots_ = std::move(slots);
  mask_ = mask;
  return true;
}

bool PackNameIndex::Insert(const PackEntry* rows, int32_t count) {
  if (!IsBuilt()) return false;
  if (uint64_t(count) * 2 > uint64_t(mask_) + 1) {
    // Doubled by building anew, which keeps the first of matching rows.
    PackNameIndex grown;
    if (!grown.Build(rows, count)) return false;
    *this = std::move(grown);
    return true;
  }
  Enter(slots_.get(), mask_, rows, count - 1);
  return true;
}

void PackNameIndex::Clear() {
  slots_.reset();
  mask_ = 0;
}

int32_t PackNameIndex::Find(const PackEntry* rows, const char* name) const {
  const uint32_t hash = HashPackName(name);
  for (uint32_t at = hash & mask_;; at = (at + 1) & mask_) {
    const Slot& slot = slots_[at];
    if (slot.row < 0) return -1;
    if (slot.hash == hash && PackNamesMatch(rows[slot.row].pszName, name)) return slot.row;
  }
}

}  // namespace mirelune::archive
