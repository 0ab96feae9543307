#include "archive/pack_file.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "archive/archive_errors.h"
#include "archive/file_handle.h"
#include "archive/pack_name.h"
#include "engine/win32_constants.h"

namespace w = mirelune::win32;
using mirelune::archive::LastErrorOr;
using mirelune::archive::ReadExactly;
using mirelune::archive::SeekTo;
using mirelune::archive::Succeeded;
using mirelune::archive::WriteExactly;

namespace {

constexpr size_t kPathCapacity = sizeof(CPackFile::m_szPath);
constexpr uint32_t kRecordSize = sizeof(PackIndexEntry);
// Offsets in the index are 32-bit; AddEntry keeps to the lower half, as the
// game's own reader takes them as signed.
constexpr int64_t kMaxDataOffset = 0xFFFFFFFF;
constexpr int64_t kMaxAddedOffset = 0x7FFFFFFF;
constexpr uint64_t kMaxIndexOffset = 0xFFFFFFFF;
constexpr uint64_t kMaxIndexSize = 0xFFFFFFFF;
// An insertion looks its entry up three times on a freshly loaded archive
// (find, read, redirect); a few scans cost less than building the hash table,
// which pays off only for a pack that serves many lookups.
constexpr int32_t kScansBeforeHashing = 4;

// Sizes in a damaged archive are checked against the file before anything is
// allocated for them, so no archive can ask for more memory than its own size.
// A stretch of no bytes (an empty index or entry) needs none, wherever it
// points.
bool LiesInFile(uint64_t offset, uint64_t size, int64_t fileLength) {
  return size == 0 || (fileLength >= 0 && offset + size <= static_cast<uint64_t>(fileLength));
}

uint32_t OffsetError(int64_t offset, int64_t bound) {
  if (offset < 0) return w::kErrorInvalidParameter;
  if (offset > bound) return w::kErrorFileTooLarge;
  return w::kErrorSuccess;
}

// Names are read in runs of neighbouring names, one read per run instead of
// one per name: packing tools put all names together, and appended entries
// put a name right before its data. A gap of up to kNameGap unused bytes is
// read through rather than paid for with another seek and read. Overlapping
// names always share a run, so that no byte of the file is read twice.
constexpr uint64_t kNameGap = 4096;
constexpr uint64_t kNameRun = 1 << 20;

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
                     int64_t fileLength, mirelune::archive::NameArena& arena) {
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

struct ArchiveHead {
  PackHeader header;
  int64_t fileLength;
  uint32_t recordCount;
};

// Reads the header of an open archive and checks that its index lies within
// the file.
uint32_t ReadHead(CFileHandle& file, ArchiveHead& head) {
  head.fileLength = file.GetLength();
  if (head.fileLength < 0) return LastErrorOr(w::kErrorInvalidFunction);
  if (uint32_t error = SeekTo(file, 0)) return error;
  if (uint32_t error = ReadExactly(file, &head.header, sizeof head.header, w::kErrorBadFormat)) return error;
  if (!LiesInFile(head.header.dwIndexOffset, head.header.dwIndexSize, head.fileLength)) {
    return w::kErrorFileCorrupt;
  }
  // An index over the header is damage, and rewriting a record there would
  // move the index itself.
  if (head.header.dwIndexSize != 0 && head.header.dwIndexOffset < sizeof(PackHeader)) return w::kErrorFileCorrupt;
  head.recordCount = head.header.dwIndexSize / kRecordSize;
  return w::kErrorSuccess;
}

// The whole records of the index; a trailing partial record is left out.
uint32_t ReadRecords(CFileHandle& file, const ArchiveHead& head, uint32_t room,
                     std::unique_ptr<PackIndexEntry[]>& records) {
  records.reset(new (std::nothrow) PackIndexEntry[room == 0 ? 1 : room]);
  if (!records) return w::kErrorNotEnoughMemory;
  if (uint32_t error = SeekTo(file, head.header.dwIndexOffset)) return error;
  return ReadExactly(file, records.get(), head.recordCount * kRecordSize, w::kErrorFileCorrupt);
}

}  // namespace

CPackFile::CPackFile(const char* path)
    : m_pEntries(nullptr),
      m_szPath{},
      m_bLoaded(false),
      m_nEntryCount(0),
      m_bPathTooLong(false),
      m_dwLoadError(w::kErrorSuccess),
      m_nLookupsSinceLoad(0) {
  size_t length = strlen(path);
  if (length >= kPathCapacity) {
    m_bPathTooLong = true;
    return;
  }
  memcpy(m_szPath, path, length + 1);
}

CPackFile::~CPackFile() { FreeIndex(); }

void CPackFile::FreeIndex() {
  // The names live in the arena, which releases them all at once.
  delete[] m_pEntries;
  m_pEntries = nullptr;
  m_names.Clear();
  // A lookup after FreeIndex finds nothing instead of reading freed rows.
  m_nEntryCount = 0;
  m_nameIndex.Clear();
  m_nLookupsSinceLoad = 0;
}

void CPackFile::ReadIndex() { m_dwLoadError = LoadIndex(); }

uint32_t CPackFile::LoadIndex() {
  FreeIndex();
  if (m_bPathTooLong) return w::kErrorFilenameExcedRange;
  CFileHandle file;
  if (!file.OpenForRead(m_szPath)) return LastErrorOr(w::kErrorFileNotFound);
  ArchiveHead head{};
  if (uint32_t error = ReadHead(file, head)) return error;
  std::unique_ptr<PackIndexEntry[]> records;
  if (uint32_t error = ReadRecords(file, head, head.recordCount, records)) return error;
  std::unique_ptr<PackEntry[]> rows(new (std::nothrow) PackEntry[head.recordCount == 0 ? 1 : head.recordCount]());
  if (!rows) return w::kErrorNotEnoughMemory;
  for (uint32_t i = 0; i < head.recordCount; ++i) {
    rows[i].dwDataOffset = records[i].dwDataOffset;
    rows[i].dwDataSize = records[i].dwDataSize;
  }
  ReadStoredNames(file, records.get(), rows.get(), head.recordCount, head.fileLength, m_names);
  m_pEntries = rows.release();
  m_nEntryCount = static_cast<int32_t>(head.recordCount);
  return w::kErrorSuccess;
}

void CPackFile::EnsureLoaded() {
  if (m_bLoaded) return;
  // Also a failed load counts: a pack that was missing stays missing for this
  // object, as the run's checks and its writes must see the same pack.
  ReadIndex();
  m_bLoaded = true;
}

int32_t CPackFile::FindEntry(const char* name) {
  EnsureLoaded();
  if (name == nullptr || m_nEntryCount == 0) return -1;
  if (!m_nameIndex.IsBuilt()) {
    if (m_nLookupsSinceLoad < kScansBeforeHashing) ++m_nLookupsSinceLoad;
    if (m_nLookupsSinceLoad >= kScansBeforeHashing) m_nameIndex.Build(m_pEntries, m_nEntryCount);
  }
  if (m_nameIndex.IsBuilt()) return m_nameIndex.Find(m_pEntries, name);
  // First match in index order; also the way when there was no memory for the table.
  for (int32_t i = 0; i < m_nEntryCount; ++i) {
    const char* stored = m_pEntries[i].pszName;
    if (stored != nullptr && mirelune::archive::PackNamesMatch(stored, name)) return i;
  }
  return -1;
}

bool CPackFile::ReadEntry(const char* name, std::unique_ptr<uint8_t[]>& data, uint32_t& size) {
  return Succeeded(ReadEntryData(name, data, size));
}

uint32_t CPackFile::ReadEntryData(const char* name, std::unique_ptr<uint8_t[]>& data, uint32_t& size) {
  int32_t row = FindEntry(name);
  if (row < 0) return m_dwLoadError != w::kErrorSuccess ? m_dwLoadError : w::kErrorFileNotFound;
  const PackEntry entry = m_pEntries[row];
  CFileHandle file;
  if (!file.OpenForRead(m_szPath)) return LastErrorOr(w::kErrorFileNotFound);
  int64_t fileLength = file.GetLength();
  if (fileLength < 0) return LastErrorOr(w::kErrorInvalidFunction);
  if (!LiesInFile(entry.dwDataOffset, entry.dwDataSize, fileLength)) return w::kErrorFileCorrupt;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t{entry.dwDataSize} + 1]);
  if (!buffer) return w::kErrorNotEnoughMemory;
  if (uint32_t error = SeekTo(file, entry.dwDataOffset)) return error;
  if (uint32_t error = ReadExactly(file, buffer.get(), entry.dwDataSize, w::kErrorHandleEof)) return error;
  buffer[entry.dwDataSize] = 0;
  data = std::move(buffer);
  size = entry.dwDataSize;
  return w::kErrorSuccess;
}

bool CPackFile::SetEntryData(const char* name, int64_t dataOffset, uint64_t dataSize) {
  return Succeeded(RedirectEntry(name, dataOffset, dataSize));
}

uint32_t CPackFile::RedirectEntry(const char* name, int64_t dataOffset, uint64_t dataSize) {
  if (uint32_t error = OffsetError(dataOffset, kMaxDataOffset)) return error;
  int32_t row = FindEntry(name);
  if (row < 0) return m_dwLoadError != w::kErrorSuccess ? m_dwLoadError : w::kErrorFileNotFound;

  CFileHandle file;
  if (!file.OpenForWrite(m_szPath)) return LastErrorOr(w::kErrorAccessDenied);
  ArchiveHead head{};
  if (uint32_t error = ReadHead(file, head)) return error;
  // The file may have changed since the load; never write past its index.
  if (static_cast<uint32_t>(row) >= head.recordCount) return w::kErrorFileCorrupt;

  // Only the record's data offset and data size are written: the rest of the
  // index would be written back with the bytes it already has.
  const uint64_t fieldsAt = uint64_t{head.header.dwIndexOffset} + uint64_t(row) * kRecordSize +
                            offsetof(PackIndexEntry, dwDataOffset);
  uint32_t before[2] = {};
  if (uint32_t error = SeekTo(file, fieldsAt)) return error;
  if (uint32_t error = ReadExactly(file, before, sizeof before, w::kErrorFileCorrupt)) return error;
  const uint32_t after[2] = {static_cast<uint32_t>(dataOffset), static_cast<uint32_t>(dataSize)};
  if (uint32_t error = SeekTo(file, fieldsAt)) return error;
  if (uint32_t error = WriteExactly(file, after, sizeof after)) {
    // A torn record would point the entry at the wrong bytes: put back what
    // was there, as far as the system lets us.
    if (SeekTo(file, fieldsAt) == 0) file.Write(before, sizeof before);
    return error;
  }
  m_pEntries[row].dwDataOffset = after[0];
  m_pEntries[row].dwDataSize = after[1];
  return w::kErrorSuccess;
}

bool CPackFile::AddEntry(int64_t nameOffset, uint64_t nameLength, int64_t dataOffset, uint64_t dataSize) {
  if (uint32_t error = OffsetError(nameOffset, kMaxAddedOffset)) return Succeeded(error);
  if (uint32_t error = OffsetError(dataOffset, kMaxAddedOffset)) return Succeeded(error);
  const PackIndexEntry record{static_cast<uint32_t>(nameOffset), static_cast<uint32_t>(nameLength),
                              static_cast<uint32_t>(dataOffset), static_cast<uint32_t>(dataSize), 0};
  uint32_t error = AppendIndexRecord(record);
  // Whatever happened past the bounds test, the next lookup reads the index
  // afresh: the one on disk is the truth.
  m_bLoaded = false;
  return Succeeded(error);
}

uint32_t CPackFile::AppendIndexRecord(const PackIndexEntry& record) {
  if (m_bPathTooLong) return w::kErrorFilenameExcedRange;
  CFileHandle file;
  if (!file.OpenForWrite(m_szPath)) return LastErrorOr(w::kErrorAccessDenied);
  ArchiveHead head{};
  if (uint32_t error = ReadHead(file, head)) return error;
  uint64_t newIndexSize = (uint64_t{head.recordCount} + 1) * kRecordSize;
  if (newIndexSize > kMaxIndexSize) return w::kErrorFileTooLarge;
  std::unique_ptr<PackIndexEntry[]> records;
  if (uint32_t error = ReadRecords(file, head, head.recordCount + 1, records)) return error;
  records[head.recordCount] = record;

  if (!file.Seek(0, w::kFileEnd)) return LastErrorOr(w::kErrorNegativeSeek);
  int64_t indexOffset = file.GetPosition();
  if (indexOffset < 0) return LastErrorOr(w::kErrorNegativeSeek);
  // The header holds 32 bits: an index past 4 GiB could not be named.
  if (static_cast<uint64_t>(indexOffset) > kMaxIndexOffset) return w::kErrorFileTooLarge;
  if (uint32_t error = WriteExactly(file, records.get(), static_cast<uint32_t>(newIndexSize))) {
    // The header still names the old index, which is intact.
    return error;
  }

  // Only the two words that change; the 16 bytes before them stay as they are.
  constexpr uint32_t kIndexFieldsOffset = offsetof(PackHeader, dwIndexOffset);
  const uint32_t before[2] = {head.header.dwIndexOffset, head.header.dwIndexSize};
  const uint32_t after[2] = {static_cast<uint32_t>(indexOffset), static_cast<uint32_t>(newIndexSize)};
  if (uint32_t error = SeekTo(file, kIndexFieldsOffset)) return error;
  if (uint32_t error = WriteExactly(file, after, sizeof after)) {
    if (SeekTo(file, kIndexFieldsOffset) == 0) file.Write(before, sizeof before);
    return error;
  }
  return w::kErrorSuccess;
}
