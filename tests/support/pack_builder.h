#pragma once
// Builds archive files byte by byte for tests and benchmarks: entries with
// their name bytes and data, in one of two layouts, with optional raw
// overrides of the header and of single index records to make damaged
// archives. Also reads header fields and records back out of file bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/pack_format.h"

namespace mirelune::testing {

enum class PackLayout {
  // Header, then for each entry its name and its data, then the index: what
  // an archive looks like after entries were appended to it.
  kIndexLast,
  // Header, index, all names, then all data: how a packing tool lays it out.
  kIndexFirst,
};

// Raw values for one index record; unset fields keep what the layout gives.
struct RecordOverride {
  std::optional<uint32_t> nameOffset = std::nullopt;
  std::optional<uint32_t> nameLength = std::nullopt;
  std::optional<uint32_t> dataOffset = std::nullopt;
  std::optional<uint32_t> dataSize = std::nullopt;
  std::optional<uint32_t> fifthWord = std::nullopt;
};

// What Build() produced: the file's bytes and where everything went.
struct BuiltPack {
  std::string bytes;
  uint32_t indexOffset = 0;
  uint32_t indexSize = 0;
  std::vector<PackIndexEntry> records;  // as written, overrides included

  // The offset of entry i's record within bytes.
  uint32_t RecordOffset(size_t i) const { return indexOffset + static_cast<uint32_t>(i * sizeof(PackIndexEntry)); }
};

class PackBuilder {
 public:
  // An entry whose name is stored with a terminating NUL (counted in the
  // record's name length), as this system writes names.
  PackBuilder& Add(std::string_view name, std::string_view data);
  // An entry whose stored name bytes are exactly `storedName` (add "\0"
  // yourself, or leave it out to test names without one).
  PackBuilder& AddStored(std::string_view storedName, std::string_view data);
  // Raw record fields for entry `entry` (0-based, in the order added).
  PackBuilder& Override(size_t entry, const RecordOverride& fields);

  PackBuilder& SetLayout(PackLayout layout);
  // The six magic bytes (default "HRV001") and the ten bytes after them.
  PackBuilder& SetMagic(std::string_view sixBytes);
  PackBuilder& SetReserved(std::string_view tenBytes);
  // Bytes placed in the index after the last whole record; they count in the
  // header's index size (5 bytes after two records give an index size of 45).
  PackBuilder& SetIndexTail(std::string_view bytes);
  // Raw header values that replace the computed ones.
  PackBuilder& OverrideIndexOffset(uint32_t offset);
  PackBuilder& OverrideIndexSize(uint32_t size);
  // Bytes appended after everything else.
  PackBuilder& SetFileTail(std::string_view bytes);

  BuiltPack Build() const;
  // Writes Build() to path through the native host; false when that fails.
  bool WriteTo(const std::string& path) const;

 private:
  struct Entry {
    std::string storedName;
    std::string data;
    RecordOverride fields;
  };
  std::vector<Entry> entries_;
  PackLayout layout_ = PackLayout::kIndexLast;
  std::string magic_ = "HRV001";
  std::string reserved_ = std::string(10, '\0');
  std::string indexTail_;
  std::string fileTail_;
  std::optional<uint32_t> indexOffset_ = std::nullopt;
  std::optional<uint32_t> indexSize_ = std::nullopt;
};

// Reading archive bytes back, for assertions.
uint32_t LoadU32(std::string_view bytes, size_t offset);
PackHeader LoadHeader(std::string_view bytes);
PackIndexEntry LoadRecord(std::string_view bytes, size_t offset);
// The records of the index that the header names (whole records only).
std::vector<PackIndexEntry> LoadIndex(std::string_view bytes);
// The stored name of a record up to its first NUL, and its data.
std::string LoadName(std::string_view bytes, const PackIndexEntry& record);
std::string LoadData(std::string_view bytes, const PackIndexEntry& record);

}  // namespace mirelune::testing
