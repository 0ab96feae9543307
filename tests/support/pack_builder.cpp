/*
 * Collects entries and header settings, then Build lays them out in one byte string and writes the
 * index and header last, once the offsets are known. The setters only store values, so their order
 * does not matter, except that Override needs its entry to have been added. Build is const and can
 * be repeated. The Load functions read the same layout back and depend on no builder, so they work
 * on any archive bytes.
 */
#include "tests/support/pack_builder.h"

#include <cstring>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace mirelune::testing {

namespace {

// Writes little-endian whatever the machine's byte order: 0x01020304 becomes 04 03 02 01. The four
// bytes must already exist in the string.
void PutU32(std::string& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Cuts or zero-fills to the exact size: "HRV" with size 6 gets three NULs. Build copies a fixed 6
// and 10 bytes from the results, so a shorter string would be read past its end.
std::string FixedBytes(std::string_view text, size_t size) {
  std::string result(text.substr(0, size));
  result.resize(size, '\0');
  return result;
}

}  // namespace

PackBuilder& PackBuilder::Add(std::string_view name, std::string_view data) {
  // The NUL becomes part of the stored bytes, so "a.txt" gets a name length of 6.
  std::string stored(name);
  stored.push_back('\0');
  return AddStored(stored, data);
}

PackBuilder& PackBuilder::AddStored(std::string_view storedName, std::string_view data) {
  entries_.push_back({std::string(storedName), std::string(data), {}});
  return *this;
}

// Merges field by field: a second call for the same entry replaces only the fields it sets and
// keeps the others from earlier calls.
PackBuilder& PackBuilder::Override(size_t entry, const RecordOverride& fields) {
  if (entry >= entries_.size()) throw std::out_of_range("PackBuilder::Override: no such entry");
  RecordOverride& target = entries_[entry].fields;
  if (fields.nameOffset) target.nameOffset = fields.nameOffset;
  if (fields.nameLength) target.nameLength = fields.nameLength;
  if (fields.dataOffset) target.dataOffset = fields.dataOffset;
  if (fields.dataSize) target.dataSize = fields.dataSize;
  if (fields.fifthWord) target.fifthWord = fields.fifthWord;
  return *this;
}

PackBuilder& PackBuilder::SetLayout(PackLayout layout) {
  layout_ = layout;
  return *this;
}

PackBuilder& PackBuilder::SetMagic(std::string_view sixBytes) {
  magic_ = FixedBytes(sixBytes, 6);
  return *this;
}

PackBuilder& PackBuilder::SetReserved(std::string_view tenBytes) {
  reserved_ = FixedBytes(tenBytes, 10);
  return *this;
}

PackBuilder& PackBuilder::SetIndexTail(std::string_view bytes) {
  indexTail_ = std::string(bytes);
  return *this;
}

PackBuilder& PackBuilder::OverrideIndexOffset(uint32_t offset) {
  indexOffset_ = offset;
  return *this;
}

PackBuilder& PackBuilder::OverrideIndexSize(uint32_t size) {
  indexSize_ = size;
  return *this;
}

PackBuilder& PackBuilder::SetFileTail(std::string_view bytes) {
  fileTail_ = std::string(bytes);
  return *this;
}

BuiltPack PackBuilder::Build() const {
  BuiltPack pack;
  const size_t indexBytes = entries_.size() * sizeof(PackIndexEntry) + indexTail_.size();
  std::string& bytes = pack.bytes;
  bytes.assign(sizeof(PackHeader), '\0');
  pack.records.resize(entries_.size());

  size_t indexOffset = 0;
  // Reserves zeroed room for the index at the current end and notes its offset. An offset is kept
  // rather than a pointer because later appends can reallocate the string. The records are filled
  // in once all names and data are placed.
  auto placeIndex = [&] {
    indexOffset = bytes.size();
    bytes.append(indexBytes, '\0');
  };
  // The index must be reserved before the names here, since each name and data offset is simply
  // the string's size at the moment of appending.
  if (layout_ == PackLayout::kIndexFirst) {
    placeIndex();
    for (size_t i = 0; i < entries_.size(); ++i) {
      pack.records[i].dwNameOffset = static_cast<uint32_t>(bytes.size());
      bytes += entries_[i].storedName;
    }
    for (size_t i = 0; i < entries_.size(); ++i) {
      pack.records[i].dwDataOffset = static_cast<uint32_t>(bytes.size());
      bytes += entries_[i].data;
    }
  } else {
    for (size_t i = 0; i < entries_.size(); ++i) {
      pack.records[i].dwNameOffset = static_cast<uint32_t>(bytes.size());
      bytes += entries_[i].storedName;
      pack.records[i].dwDataOffset = static_cast<uint32_t>(bytes.size());
      bytes += entries_[i].data;
    }
    placeIndex();
  }

  for (size_t i = 0; i < entries_.size(); ++i) {
    PackIndexEntry& record = pack.records[i];
    const Entry& entry = entries_[i];
    record.dwNameLength = static_cast<uint32_t>(entry.storedName.size());
    record.dwDataSize = static_cast<uint32_t>(entry.data.size());
    record.dwReserved = 0;
    // Overrides come after the computed values and alter only the record, not the stored name or
    // data. A data size of 1000 on a 3-byte entry thus claims bytes that the entry does not have.
    if (entry.fields.nameOffset) record.dwNameOffset = *entry.fields.nameOffset;
    if (entry.fields.nameLength) record.dwNameLength = *entry.fields.nameLength;
    if (entry.fields.dataOffset) record.dwDataOffset = *entry.fields.dataOffset;
    if (entry.fields.dataSize) record.dwDataSize = *entry.fields.dataSize;
    if (entry.fields.fifthWord) record.dwReserved = *entry.fields.fifthWord;
    memcpy(bytes.data() + indexOffset + i * sizeof(PackIndexEntry), &record, sizeof record);
  }
  // The tail follows the last record directly and was counted in indexBytes, so the room is
  // already there.
  memcpy(bytes.data() + indexOffset + entries_.size() * sizeof(PackIndexEntry), indexTail_.data(),
         indexTail_.size());
  bytes += fileTail_;

  // An overridden offset or size changes what the header and the returned pack state; the index
  // bytes stay where the layout put them.
  pack.indexOffset = indexOffset_.value_or(static_cast<uint32_t>(indexOffset));
  pack.indexSize = indexSize_.value_or(static_cast<uint32_t>(indexBytes));
  memcpy(bytes.data(), magic_.data(), 6);
  memcpy(bytes.data() + 6, reserved_.data(), 10);
  PutU32(bytes, 16, pack.indexOffset);
  PutU32(bytes, 20, pack.indexSize);
  return pack;
}

bool PackBuilder::WriteTo(const std::string& path) const { return WriteFileBytes(path, Build().bytes); }

uint32_t LoadU32(std::string_view bytes, size_t offset) {
  if (offset + 4 > bytes.size()) throw std::out_of_range("LoadU32 beyond the bytes");
  uint32_t value = 0;
  // Starts at the highest byte, so each shift moves earlier bytes up: 04 03 02 01 gives
  // 0x01020304. The cast to uint8_t keeps bytes above 0x7F from being sign-extended.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
  return value;
}

PackHeader LoadHeader(std::string_view bytes) {
  if (bytes.size() < sizeof(PackHeader)) throw std::out_of_range("LoadHeader: file shorter than a header");
  PackHeader header;
  memcpy(&header, bytes.data(), sizeof header);
  return header;
}

PackIndexEntry LoadRecord(std::string_view bytes, size_t offset) {
  if (offset + sizeof(PackIndexEntry) > bytes.size()) throw std::out_of_range("LoadRecord beyond the bytes");
  PackIndexEntry record;
  memcpy(&record, bytes.data() + offset, sizeof record);
  return record;
}

std::vector<PackIndexEntry> LoadIndex(std::string_view bytes) {
  PackHeader header = LoadHeader(bytes);
  std::vector<PackIndexEntry> records;
  // The division drops a partial record: an index size of 45 with 20-byte records gives 2. A
  // record reaching past the bytes makes LoadRecord throw.
  for (uint32_t i = 0; i < header.dwIndexSize / sizeof(PackIndexEntry); ++i) {
    records.push_back(LoadRecord(bytes, header.dwIndexOffset + size_t{i} * sizeof(PackIndexEntry)));
  }
  return records;
}

std::string LoadName(std::string_view bytes, const PackIndexEntry& record) {
  // substr throws std::out_of_range when the name offset lies past the end, but merely shortens a
  // length that reaches too far. LoadData, in contrast, throws for both.
  std::string_view stored = bytes.substr(record.dwNameOffset, record.dwNameLength);
  return std::string(stored.substr(0, stored.find('\0')));
}

std::string LoadData(std::string_view bytes, const PackIndexEntry& record) {
  if (size_t{record.dwDataOffset} + record.dwDataSize > bytes.size()) {
    throw std::out_of_range("LoadData beyond the bytes");
  }
  return std::string(bytes.substr(record.dwDataOffset, record.dwDataSize));
}

}  // namespace mirelune::testing
