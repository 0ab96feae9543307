#include "archive/pack_file.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "archive/archive_errors.h"
#include "archive/file_handle.h"
#include "archive/pack_index_cache.h"
#include "archive/parsed_index.h"
#include "host/win32_constants.h"

namespace w = mirelune::win32;
using mirelune::archive::LastErrorOr;
using mirelune::archive::LiesInFile;
using mirelune::archive::PackIndexCache;
using mirelune::archive::ParsedIndex;
using mirelune::archive::ReadHead;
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

uint32_t OffsetError(int64_t offset, int64_t bound) {
  if (offset < 0) return w::kErrorInvalidParameter;
  if (offset > bound) return w::kErrorFileTooLarge;
  return w::kErrorSuccess;
}

// The cache learns of an added entry with the name as a load would read it:
// the stored bytes up to the first NUL. A name that a later write could
// change (one that runs past the end of the file, or lies over the header's
// index fields or the new index), or that cannot be read back, makes the
// cache read the whole index again at its next use instead.
void TellCacheOfAddition(PackIndexCache& cache, const char* path, std::shared_ptr<ParsedIndex> written,
                         CFileHandle& file, const PackIndexEntry& record, const PackHeader& header,
                         int64_t fileLength) {
  constexpr uint32_t kLongestName = 64 * 1024;
  const uint64_t nameEnd = uint64_t{record.dwNameOffset} + record.dwNameLength;
  const bool settled = record.dwNameLength == 0 ||
                       (nameEnd <= static_cast<uint64_t>(fileLength) && nameEnd <= header.dwIndexOffset &&
                        record.dwNameOffset >= sizeof(PackHeader));
  std::unique_ptr<char[]> name(settled && record.dwNameLength <= kLongestName
                                   ? new (std::nothrow) char[record.dwNameLength + 1]
                                   : nullptr);
  if (!name || (record.dwNameLength > 0 && (SeekTo(file, record.dwNameOffset) != 0 ||
                                            ReadExactly(file, name.get(), record.dwNameLength, w::kErrorHandleEof) != 0))) {
    cache.Forget(path);
    return;
  }
  name[record.dwNameLength] = '\0';
  cache.Added(path, std::move(written), record, name.get(), header, fileLength);
}

}  // namespace

CPackFile::CPackFile(const char* path, mirelune::archive::PackIndexCache* cache)
    : m_pEntries(nullptr),
      m_szPath{},
      m_bLoaded(false),
      m_nEntryCount(0),
      m_bPathTooLong(false),
      m_dwLoadError(w::kErrorSuccess),
      m_cache(cache),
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
  // The rows and their names belong to the index, released with its last holder.
  m_index.reset();
  m_pEntries = nullptr;
  // A lookup after FreeIndex finds nothing instead of reading freed rows.
  m_nEntryCount = 0;
  m_nLookupsSinceLoad = 0;
}

void CPackFile::ReadIndex() { m_dwLoadError = LoadIndex(); }

void CPackFile::ReadIndexFrom(CFileHandle& file) {
  m_dwLoadError = LoadIndex(&file);
  // As a load on first use would: the checks and the writes see this one.
  m_bLoaded = true;
}

uint32_t CPackFile::LoadIndex(CFileHandle* opened) {
  FreeIndex();
  if (m_bPathTooLong) return w::kErrorFilenameExcedRange;
  std::shared_ptr<ParsedIndex> index;
  if (m_cache != nullptr) {
    if (uint32_t error = m_cache->Acquire(m_szPath, index, opened)) return error;
  } else if (opened != nullptr) {
    if (uint32_t error = mirelune::archive::ReadPackIndex(*opened, index)) return error;
  } else {
    if (uint32_t error = mirelune::archive::ReadPackIndex(m_szPath, index)) return error;
  }
  m_index = std::move(index);
  m_pEntries = m_index->rows.get();
  m_nEntryCount = static_cast<int32_t>(m_index->count);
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
  if (!m_index->lookup.IsBuilt() && m_nLookupsSinceLoad < kScansBeforeHashing) {
    if (++m_nLookupsSinceLoad >= kScansBeforeHashing) m_index->BuildLookup();
  }
  return m_index->Find(name);
}

bool CPackFile::ReadEntry(const char* name, std::unique_ptr<uint8_t[]>& data, uint32_t& size) {
  return Succeeded(ReadEntryData(name, data, size));
}

uint32_t CPackFile::OpenEntryData(const char* name, CFileHandle& file, uint64_t& offset, uint32_t& size) {
  int32_t row = FindEntry(name);
  if (row < 0) return m_dwLoadError != w::kErrorSuccess ? m_dwLoadError : w::kErrorFileNotFound;
  const PackEntry entry = m_pEntries[row];
  if (!file.IsOpen() && !file.OpenForRead(m_szPath)) return LastErrorOr(w::kErrorFileNotFound);
  int64_t fileLength = file.GetLength();
  if (fileLength < 0) return LastErrorOr(w::kErrorInvalidFunction);
  if (!LiesInFile(entry.dwDataOffset, entry.dwDataSize, fileLength)) return w::kErrorFileCorrupt;
  if (uint32_t error = SeekTo(file, entry.dwDataOffset)) return error;
  offset = entry.dwDataOffset;
  size = entry.dwDataSize;
  return w::kErrorSuccess;
}

uint32_t CPackFile::ReadEntryData(const char* name, std::unique_ptr<uint8_t[]>& data, uint32_t& size) {
  CFileHandle file;
  uint64_t offset = 0;
  uint32_t dataSize = 0;
  if (uint32_t error = OpenEntryData(name, file, offset, dataSize)) return error;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t{dataSize} + 1]);
  if (!buffer) return w::kErrorNotEnoughMemory;
  if (uint32_t error = ReadExactly(file, buffer.get(), dataSize, w::kErrorHandleEof)) return error;
  buffer[dataSize] = 0;
  data = std::move(buffer);
  size = dataSize;
  return w::kErrorSuccess;
}

bool CPackFile::SetEntryData(const char* name, int64_t dataOffset, uint64_t dataSize) {
  return Succeeded(RedirectEntry(nullptr, name, dataOffset, dataSize));
}

bool CPackFile::SetEntryDataThrough(CFileHandle& file, const char* name, int64_t dataOffset, uint64_t dataSize) {
  return Succeeded(RedirectEntry(&file, name, dataOffset, dataSize));
}

uint32_t CPackFile::RedirectEntry(CFileHandle* opened, const char* name, int64_t dataOffset, uint64_t dataSize) {
  if (uint32_t error = OffsetError(dataOffset, kMaxDataOffset)) return error;
  int32_t row = FindEntry(name);
  if (row < 0) return m_dwLoadError != w::kErrorSuccess ? m_dwLoadError : w::kErrorFileNotFound;

  CFileHandle own;
  CFileHandle& file = opened != nullptr ? *opened : own;
  if (opened == nullptr && !own.OpenForWrite(m_szPath)) return LastErrorOr(w::kErrorAccessDenied);
  PackHeader header{};
  int64_t fileLength = 0;
  if (uint32_t error = ReadHead(file, header, fileLength)) return error;
  // The file may have changed since the load; never write past its index.
  if (static_cast<uint32_t>(row) >= header.dwIndexSize / kRecordSize) return w::kErrorFileCorrupt;

  // Only the record's data offset and data size are written: the rest of the
  // index would be written back with the bytes it already has.
  const uint64_t fieldsAt = uint64_t{header.dwIndexOffset} + uint64_t(row) * kRecordSize +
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
    if (m_cache != nullptr) m_cache->Forget(m_szPath);
    return error;
  }
  if (m_cache != nullptr) {
    if (!m_cache->Redirected(m_szPath, m_index, static_cast<uint32_t>(row), after[0], after[1], fileLength)) {
      // Someone else keeps the rows as they were: read them afresh when needed.
      FreeIndex();
      m_bLoaded = false;
    }
    return w::kErrorSuccess;
  }
  m_index->records[row].dwDataOffset = after[0];
  m_index->records[row].dwDataSize = after[1];
  m_pEntries[row].dwDataOffset = after[0];
  m_pEntries[row].dwDataSize = after[1];
  return w::kErrorSuccess;
}

bool CPackFile::AddEntry(int64_t nameOffset, uint64_t nameLength, int64_t dataOffset, uint64_t dataSize) {
  return Succeeded(AddIndexRecord(nullptr, nameOffset, nameLength, dataOffset, dataSize));
}

bool CPackFile::AddEntryThrough(CFileHandle& file, int64_t nameOffset, uint64_t nameLength, int64_t dataOffset,
                                uint64_t dataSize) {
  return Succeeded(AddIndexRecord(&file, nameOffset, nameLength, dataOffset, dataSize));
}

uint32_t CPackFile::AddIndexRecord(CFileHandle* opened, int64_t nameOffset, uint64_t nameLength, int64_t dataOffset,
                                   uint64_t dataSize) {
  if (uint32_t error = OffsetError(nameOffset, kMaxAddedOffset)) return error;
  if (uint32_t error = OffsetError(dataOffset, kMaxAddedOffset)) return error;
  const PackIndexEntry record{static_cast<uint32_t>(nameOffset), static_cast<uint32_t>(nameLength),
                              static_cast<uint32_t>(dataOffset), static_cast<uint32_t>(dataSize), 0};
  uint32_t error = AppendIndexRecord(opened, record);
  // Whatever happened past the bounds test, the next lookup reads the index
  // afresh: the one on disk is the truth.
  m_bLoaded = false;
  return error;
}

uint32_t CPackFile::AppendIndexRecord(CFileHandle* opened, const PackIndexEntry& record) {
  if (m_bPathTooLong) return w::kErrorFilenameExcedRange;
  CFileHandle own;
  CFileHandle& file = opened != nullptr ? *opened : own;
  if (opened == nullptr && !own.OpenForWrite(m_szPath)) return LastErrorOr(w::kErrorAccessDenied);
  PackHeader header{};
  int64_t fileLength = 0;
  if (uint32_t error = ReadHead(file, header, fileLength)) return error;
  const uint32_t count = header.dwIndexSize / kRecordSize;
  uint64_t newIndexSize = (uint64_t{count} + 1) * kRecordSize;
  if (newIndexSize > kMaxIndexSize) return w::kErrorFileTooLarge;

  // The new index is the old records and the new one. The index this object
  // read through the cache, under this very header, holds the old records
  // already; held by nobody else, it may grow in place.
  std::shared_ptr<ParsedIndex> kept;
  if (m_cache != nullptr) {
    kept = std::move(m_index);
    FreeIndex();
    const long holders = m_cache->Peek(m_szPath) == kept ? 2 : 1;
    if (kept && (kept.use_count() > holders || kept->count != count ||
                 memcmp(&kept->header, &header, sizeof header) != 0 || !kept->Reserve(count + 1))) {
      kept.reset();
    }
  }
  std::unique_ptr<PackIndexEntry[]> read;
  PackIndexEntry* records = nullptr;
  if (kept) {
    records = kept->records.get();
  } else {
    read.reset(new (std::nothrow) PackIndexEntry[count + 1]);
    if (!read) return w::kErrorNotEnoughMemory;
    if (uint32_t error = SeekTo(file, header.dwIndexOffset)) return error;
    if (uint32_t error = ReadExactly(file, read.get(), count * kRecordSize, w::kErrorFileCorrupt)) return error;
    records = read.get();
  }
  // Past the kept rows, so nobody reads it before it is counted in.
  records[count] = record;

  if (!file.Seek(0, w::kFileEnd)) return LastErrorOr(w::kErrorNegativeSeek);
  int64_t indexOffset = file.GetPosition();
  if (indexOffset < 0) return LastErrorOr(w::kErrorNegativeSeek);
  // The header holds 32 bits: an index past 4 GiB could not be named.
  if (static_cast<uint64_t>(indexOffset) > kMaxIndexOffset) return w::kErrorFileTooLarge;
  if (uint32_t error = WriteExactly(file, records, static_cast<uint32_t>(newIndexSize))) {
    // The header still names the old index, which is intact.
    return error;
  }

  // Only the two words that change; the 16 bytes before them stay as they are.
  constexpr uint32_t kIndexFieldsOffset = offsetof(PackHeader, dwIndexOffset);
  const uint32_t before[2] = {header.dwIndexOffset, header.dwIndexSize};
  const uint32_t after[2] = {static_cast<uint32_t>(indexOffset), static_cast<uint32_t>(newIndexSize)};
  if (uint32_t error = SeekTo(file, kIndexFieldsOffset)) return error;
  if (uint32_t error = WriteExactly(file, after, sizeof after)) {
    if (SeekTo(file, kIndexFieldsOffset) == 0) file.Write(before, sizeof before);
    if (m_cache != nullptr) m_cache->Forget(m_szPath);
    return error;
  }
  if (m_cache != nullptr) {
    PackHeader written = header;
    written.dwIndexOffset = after[0];
    written.dwIndexSize = after[1];
    TellCacheOfAddition(*m_cache, m_szPath, std::move(kept), file, record, written,
                        indexOffset + static_cast<int64_t>(newIndexSize));
  }
  return w::kErrorSuccess;
}
