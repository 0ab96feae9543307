#pragma once
// The name match of archive entries: byte for byte, except that the ASCII
// capitals 'A' to 'Z' equal their small letters. Nothing else is folded and
// double-byte characters are not recognised, so the second byte of a
// Shift-JIS character folds like any other byte (ア 83 41 matches ヂ 83 61):
// the game looks its entries up the same way, and a match that differed from
// the game's would redirect or shadow the wrong entry.

#include <cstdint>
#include <memory>

struct PackEntry;

namespace mirelune::archive {

inline constexpr unsigned char FoldPackNameByte(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + 0x20) : byte;
}

bool PackNamesMatch(const char* left, const char* right);

// A hash that agrees with PackNamesMatch: names that match hash alike.
uint32_t HashPackName(const char* name);

// A hash table over the cached rows that finds the same row as a scan in
// index order would: of several rows whose names match, only the first is
// entered. Rows without a readable name are left out, as no scan matches them.
class PackNameIndex {
 public:
  PackNameIndex() = default;
  PackNameIndex(const PackNameIndex&) = delete;
  PackNameIndex& operator=(const PackNameIndex&) = delete;
  PackNameIndex(PackNameIndex&&) = default;
  PackNameIndex& operator=(PackNameIndex&&) = default;

  // False when there is no memory for the table; it then stays empty.
  bool Build(const PackEntry* rows, int32_t count);
  // Enters the last of `count` rows, just appended, as Build would have
  // entered it; false when there is no memory to grow the table (it is then
  // left as it was, without that row).
  bool Insert(const PackEntry* rows, int32_t count);
  void Clear();
  bool IsBuilt() const { return slots_ != nullptr; }
  // The first matching row, or -1. Only on a built table.
  int32_t Find(const PackEntry* rows, const char* name) const;

 private:
  struct Slot {
    uint32_t hash;
    int32_t row;  // -1 while free
  };
  // Enters one row into slots of the given mask.
  static void Enter(Slot* slots, uint32_t mask, const PackEntry* rows, int32_t row);

  std::unique_ptr<Slot[]> slots_;
  uint32_t mask_ = 0;
};

}  // namespace mirelune::archive
