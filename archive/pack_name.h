#pragma once
// The name match of archive entries: byte for byte, except that the ASCII
// capitals 'A' to 'Z' equal their small letters. Nothing else is folded and
// double-byte characters are not recognised, so the second byte of a
// Shift-JIS character folds like any other byte (ア 83 41 matches ヂ 83 61):
// the game looks its entries up the same way, and a match that differed from
// the game's would redirect or shadow the wrong entry.
//
// A lookup takes the first row in index order whose name matches. This file
// is the one place of both rules: the pack file, the index cache, the survey
// and the tools all look names up through it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirelune::archive {

inline constexpr unsigned char FoldPackNameByte(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + 0x20) : byte;
}

bool PackNamesMatch(std::string_view left, std::string_view right);

// A hash that agrees with PackNamesMatch: names that match hash alike.
uint32_t HashPackName(std::string_view name);

// The name with every byte folded: two names match exactly when their keys
// are equal, so a map keyed so holds one entry per name a lookup tells apart.
std::string PackNameKey(std::string_view name);

// A hash table over the rows of an index that finds the same row as a scan in
// index order would: of several rows whose names match, only the first is
// entered. The table holds row numbers only; the names stay with their owner,
// which hands them in as `nameOf(row)`: the row's name, or nothing for a row
// whose name could not be read (left out, as no scan matches it).
class PackNameIndex {
 public:
  PackNameIndex() = default;
  PackNameIndex(const PackNameIndex&) = delete;
  PackNameIndex& operator=(const PackNameIndex&) = delete;
  PackNameIndex(PackNameIndex&&) = default;
  PackNameIndex& operator=(PackNameIndex&&) = default;

  // False when there is no memory for the table; it then stays empty. With
  // firstOf (count rows), each row's entry there is the row that a lookup of
  // its own name finds: itself, or an earlier row that shadows it (-1 for a
  // row without a name).
  template <class NameOf>
  bool Build(int32_t count, const NameOf& nameOf, int32_t* firstOf = nullptr);
  // Enters the last of `count` rows, just appended, as Build would have
  // entered it; false when there is no memory to grow the table (it is then
  // left as it was, without that row).
  template <class NameOf>
  bool Insert(int32_t count, const NameOf& nameOf);
  void Clear();
  bool IsBuilt() const { return slots_ != nullptr; }
  // The first matching row, or -1. Only on a built table.
  template <class NameOf>
  int32_t Find(std::string_view name, const NameOf& nameOf) const;

 private:
  struct Slot {
    uint32_t hash;
    int32_t row;  // -1 while free
  };
  // Room for `rows` rows at most half full, so that probe runs stay short.
  bool Allocate(uint64_t rows);
  // The slot of the first row whose name matches, or the free slot where
  // such a row would go.
  template <class NameOf>
  Slot& Probe(std::string_view name, uint32_t hash, const NameOf& nameOf) const;
  // Enters one row; the row that the table now holds for its name.
  template <class NameOf>
  int32_t Enter(int32_t row, const NameOf& nameOf);

  std::unique_ptr<Slot[]> slots_;
  uint32_t mask_ = 0;
};

template <class NameOf>
PackNameIndex::Slot& PackNameIndex::Probe(std::string_view name, uint32_t hash, const NameOf& nameOf) const {
  for (uint32_t at = hash & mask_;; at = (at + 1) & mask_) {
    Slot& slot = slots_[at];
    if (slot.row < 0) return slot;
    if (slot.hash == hash && PackNamesMatch(*nameOf(slot.row), name)) return slot;
  }
}

template <class NameOf>
int32_t PackNameIndex::Enter(int32_t row, const NameOf& nameOf) {
  const std::optional<std::string_view> name = nameOf(row);
  if (!name) return -1;
  const uint32_t hash = HashPackName(*name);
  Slot& slot = Probe(*name, hash, nameOf);
  // A later row with a matching name is never reached by a scan either.
  if (slot.row < 0) slot = {hash, row};
  return slot.row;
}

template <class NameOf>
bool PackNameIndex::Build(int32_t count, const NameOf& nameOf, int32_t* firstOf) {
  Clear();
  if (!Allocate(static_cast<uint64_t>(count))) return false;
  for (int32_t row = 0; row < count; ++row) {
    const int32_t first = Enter(row, nameOf);
    if (firstOf != nullptr) firstOf[row] = first;
  }
  return true;
}

template <class NameOf>
bool PackNameIndex::Insert(int32_t count, const NameOf& nameOf) {
  if (!IsBuilt()) return false;
  if (uint64_t(count) * 2 > uint64_t(mask_) + 1) {
    // Doubled by building anew, which keeps the first of matching rows.
    PackNameIndex grown;
    if (!grown.Build(count, nameOf)) return false;
    *this = std::move(grown);
    return true;
  }
  Enter(count - 1, nameOf);
  return true;
}

template <class NameOf>
int32_t PackNameIndex::Find(std::string_view name, const NameOf& nameOf) const {
  return Probe(name, HashPackName(name), nameOf).row;
}

}  // namespace mirelune::archive
