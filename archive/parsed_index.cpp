#include "archive/parsed_index.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "archive/archive_errors.h"
#include "host/win32_constants.h"

namespace mirelune::archive {

namespace {

namespace w = win32;

constexpr uint32_t kRecordSize = sizeof(PackIndexEntry);

// Fills in the rows' names (NameInField). A name whose run cannot be read
// (an I/O error, no memory) leaves its row's name null: such a row matches
// no lookup, and the rest of the index serves as it is.
//
// Damaged records may all name the same large stretch of the file; the copies
// then share one, and the copies together never take more than the file's
// length (plus a NUL each), so no archive can cost more memory than its size.
void ReadStoredNames(CFileHandle& file, const PackIndexEntry* records, PackEntry* rows, uint32_t count,
                     int64_t fileLength, NameArena& arena) {
  std::unique_ptr<NameField[]> fields = ClippedNameFields(records, count, fileLength);
  if (!fields) return;
  uint64_t budget = static_cast<uint64_t>(fileLength) + count;
  std::unique_ptr<char[]> buffer;
  uint64_t capacity = 0;
  const NameField* previous = nullptr;
  char* previousName = nullptr;
  for (uint32_t first = 0; first < count;) {
    const NameRun run = NameRunAt(fields.get(), count, first);
    if (run.Length() > capacity) {
      buffer.reset(new (std::nothrow) char[run.Length()]);
      capacity = buffer ? run.Length() : 0;
    }
    const bool read = buffer && ReadNameRun(file, run, buffer.get()) == 0;
    for (uint32_t i = run.first; i < run.last; ++i) {
      const NameField& field = fields[i];
      char* name = nullptr;
      if (previous != nullptr && previous->offset == field.offset && previous->length == field.length) {
        name = previousName;
      } else if (field.length == 0) {
        name = arena.Store("", 0);
      } else if (read) {
        const std::string_view stored = NameInField(run.FieldIn(buffer.get(), field));
        if (stored.size() + 1 <= budget) {
          name = arena.Store(stored.data(), stored.size());
          if (name != nullptr) budget -= stored.size() + 1;
        }
      }
      rows[field.record].pszName = name;
      previous = &field;
      previousName = name;
    }
    first = run.last;
  }
}

bool NamesMayChange(const PackIndexEntry* records, uint32_t count, const PackHeader& header, int64_t fileLength) {
  constexpr uint64_t kIndexFieldsAt = offsetof(PackHeader, dwIndexOffset);
  constexpr uint64_t kIndexFieldsEnd = sizeof(PackHeader);
  const uint64_t end = static_cast<uint64_t>(fileLength < 0 ? 0 : fileLength);
  const uint64_t indexStart = header.dwIndexOffset;
  const uint64_t indexEnd = indexStart + uint64_t{count} * kRecordSize;
  for (uint32_t i = 0; i < count; ++i) {
    if (records[i].dwNameLength == 0) continue;
    const uint64_t start = records[i].dwNameOffset;
    const uint64_t stop = start + records[i].dwNameLength;
    if (stop > end) return true;
    if (start < kIndexFieldsEnd && stop > kIndexFieldsAt) return true;
    if (start < indexEnd && stop > indexStart) return true;
  }
  return false;
}

}  // namespace

uint32_t ReadParsedIndex(CFileHandle& file, const PackHeader& header, int64_t fileLength,
                         std::shared_ptr<ParsedIndex>& index) {
  index.reset();
  std::shared_ptr<ParsedIndex> parsed(new (std::nothrow) ParsedIndex);
  if (!parsed) return w::kErrorNotEnoughMemory;
  parsed->header = header;
  parsed->fileLength = fileLength;
  const uint32_t count = RecordCount(header);
  if (!parsed->Reserve(count)) return w::kErrorNotEnoughMemory;
  if (uint32_t error = ReadRecords(file, header, parsed->records.get())) return error;
  for (uint32_t i = 0; i < count; ++i) {
    parsed->rows[i] = {parsed->records[i].dwDataOffset, parsed->records[i].dwDataSize, nullptr};
  }
  parsed->count = count;
  parsed->namesMayChange = NamesMayChange(parsed->records.get(), count, header, fileLength);
  ReadStoredNames(file, parsed->records.get(), parsed->rows.get(), count, fileLength, parsed->names);
  index = std::move(parsed);
  return w::kErrorSuccess;
}

uint32_t ReadPackIndex(const char* path, std::shared_ptr<ParsedIndex>& index) {
  index.reset();
  CFileHandle file;
  if (!file.OpenForRead(path)) return LastErrorOr(w::kErrorFileNotFound);
  return ReadPackIndex(file, index);
}

uint32_t ReadPackIndex(CFileHandle& file, std::shared_ptr<ParsedIndex>& index) {
  index.reset();
  PackHeader header{};
  int64_t fileLength = 0;
  if (uint32_t error = ReadHead(file, header, fileLength)) return error;
  return ReadParsedIndex(file, header, fileLength, index);
}

std::optional<std::string_view> ParsedIndex::NameOf(int32_t row) const {
  const char* name = rows[row].pszName;
  if (name == nullptr) return std::nullopt;
  return std::string_view(name);
}

void ParsedIndex::BuildLookup() {
  lookup.Build(static_cast<int32_t>(count), [this](int32_t row) { return NameOf(row); });
}

int32_t ParsedIndex::Find(std::string_view name) const {
  if (lookup.IsBuilt()) return lookup.Find(name, [this](int32_t row) { return NameOf(row); });
  // First match in index order; also the way when there was no memory for the hash.
  for (uint32_t i = 0; i < count; ++i) {
    const std::optional<std::string_view> stored = NameOf(static_cast<int32_t>(i));
    if (stored && PackNamesMatch(*stored, name)) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t ParsedIndex::FirstOf(uint32_t row) const {
  const std::optional<std::string_view> name = NameOf(static_cast<int32_t>(row));
  return name ? Find(*name) : -1;
}

uint64_t ParsedIndex::Bytes() const {
  // Records, rows, names (about the length of a typical name each) and the
  // hash's two slots per row.
  return uint64_t{capacity} * (sizeof(PackIndexEntry) + sizeof(PackEntry)) + uint64_t{count} * (32 + 16) + 256;
}

bool ParsedIndex::Reserve(uint32_t wanted) {
  if (wanted <= capacity && records && rows) return true;
  // Grown by half again, so that a run of added entries copies the table a
  // few times rather than once per entry.
  uint64_t grown = std::max<uint64_t>(wanted, uint64_t{capacity} + capacity / 2);
  grown = std::min<uint64_t>(std::max<uint64_t>(grown, 1), 0xFFFFFFFFu / kRecordSize + 1);
  if (grown < wanted) return false;
  std::unique_ptr<PackIndexEntry[]> moreRecords(new (std::nothrow) PackIndexEntry[grown]);
  std::unique_ptr<PackEntry[]> moreRows(new (std::nothrow) PackEntry[grown]());
  if (!moreRecords || !moreRows) return false;
  if (count > 0) {
    memcpy(moreRecords.get(), records.get(), size_t{count} * sizeof(PackIndexEntry));
    memcpy(moreRows.get(), rows.get(), size_t{count} * sizeof(PackEntry));
  }
  records = std::move(moreRecords);
  rows = std::move(moreRows);
  capacity = static_cast<uint32_t>(grown);
  return true;
}

}  // namespace mirelune::archive
