/*
 * Turns an archive's bytes into a checked header, an array of records and names read in batches.
 * ReadHead supplies the header and file length that the later steps build on, and ReadRecords then
 * fills the records. ClippedNameFields bounds and sorts their name fields, NameRunAt groups these
 * into runs, and ReadNameRun loads a run for FieldIn to slice. The run's last is where the next
 * run begins.
 */
#include "archive/index_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "archive/archive_errors.h"
#include "host/win32_constants.h"

namespace mirelune::archive {

namespace {

namespace w = win32;

bool FieldBefore(const NameField& a, const NameField& b) {
  return a.offset != b.offset ? a.offset < b.offset : a.length < b.length;
}

}  // namespace

// The sum is made in 64 bits, so an offset and a size from 32-bit fields cannot wrap it.
bool LiesInFile(uint64_t offset, uint64_t size, int64_t fileLength) {
  return size == 0 || (fileLength >= 0 && offset + size <= static_cast<uint64_t>(fileLength));
}

uint32_t ReadPackMagic(CFileHandle& file, int64_t fileLength, bool* isArchive) {
  *isArchive = false;
  char magic[sizeof kPackMagic] = {};
  // A file too short for the magic is a plain no, not a failed read.
  if (fileLength < static_cast<int64_t>(sizeof magic)) return w::kErrorSuccess;
  if (uint32_t error = SeekTo(file, 0)) return error;
  if (uint32_t error = ReadExactly(file, magic, sizeof magic, w::kErrorHandleEof)) return error;
  *isArchive = HasPackMagic(magic, sizeof magic);
  return w::kErrorSuccess;
}

uint32_t ReadPackMagic(const char* path, bool* isArchive) {
  *isArchive = false;
  CFileHandle file;
  if (!file.OpenForRead(path)) return LastErrorOr(w::kErrorFileNotFound);
  const int64_t length = file.GetLength();
  if (length < 0) return LastErrorOr(w::kErrorIoDevice);
  return ReadPackMagic(file, length, isArchive);
}

HeaderFault JudgeHeader(const PackHeader& header, int64_t fileLength) {
  if (!LiesInFile(header.dwIndexOffset, header.dwIndexSize, fileLength)) return HeaderFault::kIndexOutsideFile;
  if (header.dwIndexSize != 0 && header.dwIndexOffset < sizeof(PackHeader)) return HeaderFault::kIndexOverHeader;
  return HeaderFault::kNone;
}

uint32_t ReadHead(CFileHandle& file, PackHeader& header, int64_t& fileLength) {
  fileLength = file.GetLength();
  if (fileLength < 0) return LastErrorOr(w::kErrorInvalidFunction);
  if (uint32_t error = SeekTo(file, 0)) return error;
  if (uint32_t error = ReadExactly(file, &header, sizeof header, w::kErrorBadFormat)) return error;
  if (JudgeHeader(header, fileLength) != HeaderFault::kNone) return w::kErrorFileCorrupt;
  return w::kErrorSuccess;
}

uint32_t ReadRecords(CFileHandle& file, const PackHeader& header, PackIndexEntry* records) {
  const uint32_t count = RecordCount(header);
  if (count == 0) return w::kErrorSuccess;
  if (uint32_t error = SeekTo(file, header.dwIndexOffset)) return error;
  // Multiplying the rounded-down count back gives at most dwIndexSize, so it fits 32 bits: an
  // index of 50 bytes reads 40, two records of 20.
  return ReadExactly(file, records, count * static_cast<uint32_t>(sizeof(PackIndexEntry)), w::kErrorFileCorrupt);
}

std::string_view NameInField(std::string_view field) {
  const size_t nul = field.find('\0');
  return nul == std::string_view::npos ? field : field.substr(0, nul);
}

std::unique_ptr<NameField[]> ClippedNameFields(const PackIndexEntry* records, uint32_t count, int64_t fileLength) {
  std::unique_ptr<NameField[]> fields(new (std::nothrow) NameField[count == 0 ? 1 : count]);
  if (!fields) return nullptr;
  const uint64_t end = static_cast<uint64_t>(fileLength < 0 ? 0 : fileLength);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t offset = std::min<uint64_t>(records[i].dwNameOffset, end);
    // The offset is clipped first, so the subtraction cannot go below zero. In a file of 100
    // bytes, a name of 20 at 90 keeps 10, and one at 150 becomes empty at 100.
    const uint64_t length = std::min<uint64_t>(records[i].dwNameLength, end - offset);
    // The record number goes along because sorting loses the index order.
    fields[i] = {offset, length, i};
  }
  // Tools write names in index order, so the fields are mostly sorted already.
  if (!std::is_sorted(fields.get(), fields.get() + count, FieldBefore)) {
    std::sort(fields.get(), fields.get() + count, FieldBefore);
  }
  return fields;
}

std::string_view NameRun::FieldIn(const char* buffer, const NameField& field) const {
  // An empty field may lie outside the run's bytes, so its offset must not be turned into a
  // pointer.
  if (field.length == 0) return std::string_view();
  return std::string_view(buffer + (field.offset - start), field.length);
}

NameRun NameRunAt(const NameField* fields, uint32_t count, uint32_t first) {
  NameRun run;
  run.first = first;
  bool hasBytes = false;
  uint32_t last = first;
  for (; last < count; ++last) {
    const NameField& field = fields[last];
    // An empty name needs no bytes: it joins whatever run it meets.
    if (field.length == 0) continue;
    const uint64_t stop = field.offset + field.length;
    if (!hasBytes) {
      run.start = field.offset;
      run.end = stop;
      hasBytes = true;
      continue;
    }
    const bool overlaps = field.offset < run.end;
    // With a run covering 0 to 100, a name at 4196 still joins and one at 4197 begins the next
    // run. Overlapping names join even when the run is already full.
    if (!overlaps && (field.offset - run.end > kNameGap || run.end - run.start >= kNameRun)) break;
    // An earlier name may reach further than this one: 0 to 100 followed by 10 to 20 still ends at
    // 100.
    run.end = std::max(run.end, stop);
  }
  run.last = last;
  return run;
}

uint32_t ReadNameRun(CFileHandle& file, const NameRun& run, char* buffer) {
  if (run.Length() == 0) return w::kErrorSuccess;
  if (uint32_t error = SeekTo(file, run.start)) return error;
  for (uint64_t done = 0; done < run.Length();) {
    // The cap of 1 GiB keeps the cast to 32 bits lossless.
    const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(run.Length() - done, 1u << 30));
    if (uint32_t error = ReadExactly(file, buffer + done, piece, w::kErrorHandleEof)) return error;
    done += piece;
  }
  return w::kErrorSuccess;
}

}  // namespace mirelune::archive
