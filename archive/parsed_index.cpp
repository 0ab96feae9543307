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

// Overlapping names always share a run, so that no byte of the file is read
// twice.

struct NameSpan {
  uint32_t offset;
  uint32_t length;
  uint32_t row;
};

bool SpanBefore(const NameSpan& a, const NameSpan& b) {
  return a.offset != b.offset ? a.offset < b.offset : a.length < b.length;
}

// Fills in the rows' names: the stored bytes up to the first NUL, all of them
// when there is none. A name that cannot be read (an I/O error, no memory)
// leaves its row's name null: such a row matches no lookup.
//
// Damaged records may all name the same large stretch of the file; the copies
// then share one, and the copies together never take more than the file's
// length (plus a NUL each), so no archive can cost more memory than its size.
void ReadStoredNames(CFileHandle& file, const PackIndexEntry* records, PackEntry* rows, uint32_t count,
                     int64_t fileLength, NameArena& arena) {
  std::unique_ptr<NameSpan[]> spans(new (std::nothrow) NameSpan[count == 0 ? 1 : count]);
  if (!spans) return;
  // A name is what a read of its length at its offset delivers: a name cut
  // off by the end of the file keeps the bytes before the end, and a name
  // that starts past the end is empty. Clipped so, no span reaches past the
  // end of the file and no run of names can fail for one of them.
  const uint64_t end = static_cast<uint64_t>(fileLength < 0 ? 0 : fileLength);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t offset = std::min<uint64_t>(records[i].dwNameOffset, end);
    const uint64_t length = std::min<uint64_t>(records[i].dwNameLength, end - offset);
    spans[i] = {static_cast<uint32_t>(offset), static_cast<uint32_t>(length), i};
  }
  if (!std::is_sorted(spans.get(), spans.get() + count, SpanBefore)) {
    std::sort(spans.get(), spans.get() + count, SpanBefore);
  }

  uint64_t budget = static_cast<uint64_t>(fileLength) + count;
  std::unique_ptr<char[]> buffer;
  uint64_t capacity = 0;
  const NameSpan* previous = nullptr;
  char* previousName = nullptr;
  for (uint32_t first = 0; first < count;) {
    const uint64_t start = spans[first].offset;
    uint64_t end = start + spans[first].length;
    uint32_t last = first + 1;
    for (; last < count; ++last) {
      const uint64_t offset = spans[last].offset;
      const bool overlaps = offset < end;
      if (!overlaps && (offset - end > kNameGap || end - start >= kNameRun)) break;
      end = std::max(end, offset + spans[last].length);
    }
    const uint64_t runLength = end - start;  // within the file, so within 32 bits
    if (runLength > capacity) {
      buffer.reset(new (std::nothrow) char[runLength]);
      capacity = buffer ? runLength : 0;
    }
    const bool read = buffer && SeekTo(file, start) == 0 &&
                      ReadExactly(file, buffer.get(), static_cast<uint32_t>(runLength), w::kErrorHandleEof) == 0;
    for (uint32_t i = first; i < last; ++i) {
      const NameSpan& span = spans[i];
      char* name = nullptr;
      if (previous != nullptr && previous->offset == span.offset && previous->length == span.length) {
        name = previousName;
      } else if (span.length == 0) {
        name = arena.Store("", 0);
      } else if (read) {
        const char* stored = buffer.get() + (span.offset - start);
        const void* nul = memchr(stored, 0, span.length);
        const size_t size = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - stored) : span.length;
        if (size + 1 <= budget) {
          name = arena.Store(stored, size);
          if (name != nullptr) budget -= size + 1;
        }
      }
      rows[span.row].pszName = name;
      previous = &span;
      previousName = name;
    }
    first = last;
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

bool LiesInFile(uint64_t offset, uint64_t size, int64_t fileLength) {
  return size == 0 || (fileLength >= 0 && offset + size <= static_cast<uint64_t>(fileLength));
}

uint32_t ReadHead(CFileHandle& file, PackHeader& header, int64_t& fileLength) {
  fileLength = file.GetLength();
  if (fileLength < 0) return LastErrorOr(w::kErrorInvalidFunction);
  if (uint32_t error = SeekTo(file, 0)) return error;
  if (uint32_t error = ReadExactly(file, &header, sizeof header, w::kErrorBadFormat)) return error;
  if (!LiesInFile(header.dwIndexOffset, header.dwIndexSize, fileLength)) return w::kErrorFileCorrupt;
  // An index over the header is damage, and rewriting a record there would
  // move the index itself.
  if (header.dwIndexSize != 0 && header.dwIndexOffset < sizeof(PackHeader)) return w::kErrorFileCorrupt;
  return w::kErrorSuccess;
}

uint32_t ReadParsedIndex(CFileHandle& file, const PackHeader& header, int64_t fileLength,
                         std::shared_ptr<ParsedIndex>& index) {
  index.reset();
  std::shared_ptr<ParsedIndex> parsed(new (std::nothrow) ParsedIndex);
  if (!parsed) return w::kErrorNotEnoughMemory;
  parsed->header = header;
  parsed->fileLength = fileLength;
  const uint32_t count = header.dwIndexSize / kRecordSize;
  if (!parsed->Reserve(count)) return w::kErrorNotEnoughMemory;
  if (uint32_t error = SeekTo(file, header.dwIndexOffset)) return error;
  if (uint32_t error = ReadExactly(file, parsed->records.get(), count * kRecordSize, w::kErrorFileCorrupt)) {
    return error;
  }
  for (uint32_t i = 0; i < count; ++i) {
    parsed->rows[i] = {parsed->records[i].dwDataOffset, parsed->records[i].dwDataSize, nullptr};
  }
  parsed->count = count;
  parsed->namesMayChange = NamesMayChange(parsed->records.get(), count, header, fileLength);
  ReadStoredNames(file, parsed->records.get(), parsed->rows.get(), count, fileLength, parsed->names);
  index = std::move(parsed);
  return w::kErrorSuccess;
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
