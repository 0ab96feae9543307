#include "engine/journal_records.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "archive/archive_errors.h"
#include "archive/file_handle.h"
#include "archive/pack_file.h"
#include "archive/pack_index_cache.h"
#include "archive/parsed_index.h"
#include "host/host_services.h"
#include "host/win32_constants.h"

namespace mirelune::journal {

namespace w = win32;

namespace {

constexpr uint64_t kRecordSize = sizeof(PackIndexEntry);
constexpr uint64_t kDataFieldsOffset = offsetof(PackIndexEntry, dwDataOffset);

}  // namespace

uint32_t RecordArchive(const std::string& path, const std::vector<std::string>& entryNames,
                       archive::PackIndexCache& indexes, ArchiveRecord& record) {
  CPackFile pack(path.c_str(), &indexes);
  // Any lookup loads the index; an archive whose index cannot be read is
  // never written by an I row.
  std::set<int32_t> rows;
  for (const std::string& name : entryNames) {
    const int32_t row = pack.FindEntry(name.c_str());
    if (pack.LoadError() != w::kErrorSuccess) return pack.LoadError();
    if (row >= 0) rows.insert(row);
  }
  if (entryNames.empty()) pack.FindEntry("");
  if (pack.LoadError() != w::kErrorSuccess) return pack.LoadError();
  std::shared_ptr<archive::ParsedIndex> index = indexes.Peek(path.c_str());
  if (!index) return w::kErrorFileCorrupt;

  record = ArchiveRecord{};
  record.path = path;
  record.length = static_cast<uint64_t>(index->fileLength);
  memcpy(record.header.data(), &index->header, record.header.size());
  for (int32_t row : rows) {
    SavedStretch stretch;
    stretch.offset = uint64_t{index->header.dwIndexOffset} + uint64_t(row) * kRecordSize + kDataFieldsOffset;
    memcpy(stretch.original.data(), reinterpret_cast<const uint8_t*>(&index->records[row]) + kDataFieldsOffset, 8);
    record.stretches.push_back(stretch);
  }
  const std::string_view recordBytes(reinterpret_cast<const char*>(index->records.get()), index->count * kRecordSize);
  record.fingerprint = IndexFingerprint(recordBytes, index->header.dwIndexOffset, record.stretches);
  return w::kErrorSuccess;
}

uint64_t IndexFingerprint(std::string_view recordBytes, uint64_t indexOffset,
                          const std::vector<SavedStretch>& stretches) {
  // Hashed in order, a stretched field as eight zeros wherever it lies.
  std::vector<uint64_t> starts;
  for (const SavedStretch& stretch : stretches) {
    if (stretch.offset >= indexOffset && stretch.offset - indexOffset + 8 <= recordBytes.size()) {
      starts.push_back(stretch.offset - indexOffset);
    }
  }
  std::sort(starts.begin(), starts.end());
  uint64_t hash = kFnvStart;
  uint64_t done = 0;
  static const uint8_t zeros[8] = {};
  for (uint64_t start : starts) {
    if (start < done) continue;
    hash = Fnv1a(recordBytes.data() + done, start - done, hash);
    hash = Fnv1a(zeros, sizeof zeros, hash);
    done = start + 8;
  }
  return Fnv1a(recordBytes.data() + done, recordBytes.size() - done, hash);
}

uint32_t ReadWholeFile(const std::string& path, std::string& bytes, bool* opened) {
  bytes.clear();
  if (opened != nullptr) *opened = false;
  CFileHandle file;
  if (!file.OpenForRead(path.c_str())) return archive::LastErrorOr(w::kErrorFileNotFound);
  if (opened != nullptr) *opened = true;
  const int64_t length = file.GetLength();
  if (length < 0) return archive::LastErrorOr(w::kErrorInvalidFunction);
  // The journal and the install log are small; anything this large is not one.
  if (length > (int64_t{1} << 30)) return w::kErrorFileTooLarge;
  bytes.resize(static_cast<size_t>(length));
  return archive::ReadExactly(file, bytes.data(), static_cast<uint32_t>(bytes.size()), w::kErrorHandleEof);
}

namespace {

// After a lookup that found nothing: 0 when nothing is there, else the code
// of what kept the lookup from telling.
uint32_t AbsentOrError(HostServices& host) {
  const uint32_t error = host.GetLastError();
  return error == w::kErrorFileNotFound || error == w::kErrorPathNotFound || error == w::kErrorNoMoreFiles
             ? w::kErrorSuccess
             : archive::LastErrorOr(w::kErrorIoDevice);
}

}  // namespace

uint32_t FileExists(const std::string& path, bool* exists) {
  *exists = false;
  HostServices& host = Host();
  host.SetLastError(w::kErrorSuccess);
  // A path without wildcards names one entry: its attributes answer, which
  // costs Windows less than a search. A path with them keeps the search, so
  // that the answer stays what it was for every path.
  if (path.find_first_of("*?<>\"") == std::string::npos) {
    uint32_t attributes = 0;
    if (!host.GetFileAttributesA(path.c_str(), &attributes)) return AbsentOrError(host);
    *exists = (attributes & w::kFileAttributeDirectory) == 0;
    return w::kErrorSuccess;
  }
  FindData found;
  HostHandle search = host.FindFirstFileA(path.c_str(), &found);
  if (search == InvalidHandle()) return AbsentOrError(host);
  do {
    if ((found.dwFileAttributes & w::kFileAttributeDirectory) == 0) *exists = true;
  } while (host.FindNextFileA(search, &found));
  host.FindClose(search);
  return w::kErrorSuccess;
}

uint32_t RecordInstallLog(const std::string& logPath, const std::vector<std::string>& candidates, LogRecord& record,
                          bool* found) {
  *found = false;
  std::string bytes;
  bool opened = false;
  if (uint32_t error = ReadWholeFile(logPath, bytes, &opened)) {
    // A log that cannot be opened for reading takes no line from the run.
    return opened ? error : w::kErrorSuccess;
  }
  record = LogRecord{};
  record.path = logPath;
  record.length = bytes.size();
  record.lastByte = bytes.empty() ? 0 : static_cast<uint8_t>(bytes.back());
  record.hash = Fnv1a(bytes.data(), record.AppendsFrom());
  std::set<std::string> seen;
  for (const std::string& candidate : candidates) {
    if (!seen.insert(FoldedPath(candidate)).second) continue;
    bool exists = false;
    if (uint32_t error = FileExists(candidate, &exists)) return error;
    if (!exists) record.created.push_back(candidate);
  }
  *found = true;
  return w::kErrorSuccess;
}

}  // namespace mirelune::journal
