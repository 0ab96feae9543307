#include "archive/pack_survey.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "archive/archive_errors.h"
#include "archive/file_handle.h"
#include "host/win32_constants.h"
#include "host/shift_jis_bytes.h"

namespace mirelune::archive {

namespace {

namespace w = win32;

constexpr uint64_t kRecordSize = sizeof(PackIndexEntry);

struct ByteRange {
  uint64_t start;
  uint64_t end;  // past the last byte
  int32_t owner;  // a record, kOverlapsHeader or kOverlapsIndex
};

bool RangeBefore(const ByteRange& a, const ByteRange& b) {
  return a.start != b.start ? a.start < b.start : a.end < b.end;
}

// The part of [offset, offset + size) that lies in the file.
ByteRange Clipped(uint64_t offset, uint64_t size, uint64_t length, int32_t owner) {
  const uint64_t start = std::min(offset, length);
  return {start, std::min(offset + size, length), owner};
}

// Reads the bytes of every record's name field that lie in the file, each
// byte once: the runs of names (see index_reader.h) are read into one block,
// which is never larger than the file.
uint32_t ReadNames(CFileHandle& file, const PackIndexEntry* records, uint32_t count, PackSurvey& survey) {
  std::unique_ptr<NameField[]> fields = ClippedNameFields(records, count, survey.fileLength);
  if (!fields) return w::kErrorNotEnoughMemory;
  uint64_t total = 0;
  for (uint32_t first = 0; first < count;) {
    const NameRun run = NameRunAt(fields.get(), count, first);
    total += run.Length();
    first = run.last;
  }
  if (total == 0) return w::kErrorSuccess;
  survey.nameBytes.reset(new (std::nothrow) char[total]);
  if (!survey.nameBytes) return w::kErrorNotEnoughMemory;

  uint64_t at = 0;
  for (uint32_t first = 0; first < count;) {
    const NameRun run = NameRunAt(fields.get(), count, first);
    char* bytes = survey.nameBytes.get() + at;
    if (uint32_t error = ReadNameRun(file, run, bytes)) return error;
    for (uint32_t i = run.first; i < run.last; ++i) {
      if (fields[i].length == 0) continue;
      SurveyedRecord& row = survey.records[fields[i].record];
      const std::string_view field = run.FieldIn(bytes, fields[i]);
      row.name = NameInField(field);
      if (field.size() == row.record.dwNameLength) row.storedName = field;
    }
    at += run.Length();
    first = run.last;
  }
  return w::kErrorSuccess;
}

void JudgeRecords(PackSurvey& survey) {
  for (SurveyedRecord& row : survey.records) {
    const PackIndexEntry& record = row.record;
    if (!LiesInFile(record.dwNameOffset, record.dwNameLength, survey.fileLength)) row.faults |= kNameOutsideFile;
    // A name field always holds its NUL, so an empty one is unsound too.
    else if (row.name.size() >= record.dwNameLength) row.faults |= kNameWithoutNul;
    if (!shift_jis::IsWellFormed(row.name)) row.faults |= kNameNotShiftJis;
    if (!LiesInFile(record.dwDataOffset, record.dwDataSize, survey.fileLength)) row.faults |= kDataOutsideFile;
  }
}

// The game's lookup takes the first record whose name matches, ASCII letters
// folded; every later record of a matching name is out of its reach.
uint32_t FindShadowed(PackSurvey& survey) {
  const auto count = static_cast<int32_t>(survey.records.size());
  std::unique_ptr<int32_t[]> firstOf(new (std::nothrow) int32_t[count == 0 ? 1 : count]);
  auto nameOf = [&survey](int32_t record) -> std::optional<std::string_view> { return survey.records[record].name; };
  if (!firstOf || !survey.lookup.Build(count, nameOf, firstOf.get())) return w::kErrorNotEnoughMemory;
  for (int32_t i = 0; i < count; ++i) {
    if (firstOf[i] == i) continue;
    survey.records[i].shadowedBy = firstOf[i];
    ++survey.shadowedRecords;
  }
  return w::kErrorSuccess;
}

// Data that share bytes with other data, the header or the index. A sweep
// in offset order against the range reaching furthest so far marks every
// range that overlaps any other.
void FindOverlaps(PackSurvey& survey, const std::vector<ByteRange>& fixed) {
  const uint64_t length = static_cast<uint64_t>(survey.fileLength);
  std::vector<ByteRange> ranges(fixed);
  ranges.reserve(fixed.size() + survey.records.size());
  for (size_t i = 0; i < survey.records.size(); ++i) {
    // Data that run past the end are damaged already; what they would
    // cover beyond their own bytes says nothing more.
    if (survey.records[i].faults & kDataOutsideFile) continue;
    const PackIndexEntry& record = survey.records[i].record;
    const ByteRange data = Clipped(record.dwDataOffset, record.dwDataSize, length, static_cast<int32_t>(i));
    if (data.end > data.start) ranges.push_back(data);
  }
  std::sort(ranges.begin(), ranges.end(), RangeBefore);
  const ByteRange* furthest = nullptr;
  for (const ByteRange& range : ranges) {
    if (furthest != nullptr && range.start < furthest->end) {
      auto mark = [&](int32_t owner, int32_t other) {
        if (owner < 0) return;
        SurveyedRecord& row = survey.records[owner];
        row.faults |= kDataOverlaps;
        if (row.overlapsWith == -1) row.overlapsWith = other;
      };
      mark(range.owner, furthest->owner);
      mark(furthest->owner, range.owner);
    }
    if (furthest == nullptr || range.end > furthest->end) furthest = &range;
  }
}

// Bytes that neither the header, the index nor any record's name or data
// covers.
uint64_t CountUnreferenced(const PackSurvey& survey, const std::vector<ByteRange>& fixed) {
  const uint64_t length = static_cast<uint64_t>(survey.fileLength);
  std::vector<ByteRange> covered(fixed);
  covered.reserve(fixed.size() + 2 * survey.records.size());
  for (const SurveyedRecord& row : survey.records) {
    const PackIndexEntry& record = row.record;
    covered.push_back(Clipped(record.dwNameOffset, record.dwNameLength, length, 0));
    covered.push_back(Clipped(record.dwDataOffset, record.dwDataSize, length, 0));
  }
  std::sort(covered.begin(), covered.end(), RangeBefore);
  uint64_t total = 0;
  uint64_t reached = 0;
  for (const ByteRange& range : covered) {
    const uint64_t start = std::max(range.start, reached);
    if (range.end > start) {
      total += range.end - start;
      reached = range.end;
    }
  }
  return length - total;
}

// indexAs, when given, stands for the header's index offset and size.
uint32_t SurveyOpened(CFileHandle& file, PackSurvey& survey, const IndexPosition* indexAs) {
  survey.fileLength = file.GetLength();
  if (survey.fileLength < 0) return LastErrorOr(w::kErrorInvalidFunction);
  const uint64_t length = static_cast<uint64_t>(survey.fileLength);

  bool isArchive = false;
  if (uint32_t error = ReadPackMagic(file, survey.fileLength, &isArchive)) return error;
  if (!isArchive) {
    survey.verdict = ArchiveVerdict::kNotArchive;
    return w::kErrorSuccess;
  }
  survey.verdict = ArchiveVerdict::kDamaged;
  if (length < sizeof(PackHeader)) {
    survey.headerFault = HeaderFault::kTruncated;
    return w::kErrorSuccess;
  }
  if (uint32_t error = SeekTo(file, 0)) return error;
  if (uint32_t error = ReadExactly(file, &survey.header, sizeof survey.header, w::kErrorHandleEof)) {
    return error;
  }
  if (indexAs != nullptr) {
    survey.header.dwIndexOffset = indexAs->offset;
    survey.header.dwIndexSize = indexAs->size;
  }
  const PackHeader& header = survey.header;
  survey.headerFault = JudgeHeader(header, survey.fileLength);
  if (survey.headerFault != HeaderFault::kNone) {
    survey.unreferencedBytes = length - sizeof(PackHeader);
    return w::kErrorSuccess;
  }

  // The index lies in the file, so its records cost no more than the file.
  const uint32_t count = RecordCount(header);
  survey.indexTailBytes = static_cast<uint32_t>(header.dwIndexSize % kRecordSize);
  std::unique_ptr<PackIndexEntry[]> records(new (std::nothrow) PackIndexEntry[count == 0 ? 1 : count]);
  if (!records) return w::kErrorNotEnoughMemory;
  if (uint32_t error = ReadRecords(file, header, records.get())) return error;
  try {
    survey.records.resize(count);
  } catch (const std::bad_alloc&) {
    return w::kErrorNotEnoughMemory;
  }
  for (uint32_t i = 0; i < count; ++i) survey.records[i].record = records[i];
  if (uint32_t error = ReadNames(file, records.get(), count, survey)) return error;
  records.reset();

  JudgeRecords(survey);
  if (uint32_t error = FindShadowed(survey)) return error;
  const std::vector<ByteRange> fixed = {
      {0, sizeof(PackHeader), kOverlapsHeader},
      {header.dwIndexOffset, header.dwIndexOffset + uint64_t{count} * kRecordSize, kOverlapsIndex},
  };
  FindOverlaps(survey, fixed);
  survey.unreferencedBytes = CountUnreferenced(survey, fixed);

  for (const SurveyedRecord& row : survey.records) {
    if (row.faults != 0) ++survey.damagedRecords;
  }
  survey.verdict = survey.damagedRecords == 0 ? ArchiveVerdict::kIntact : ArchiveVerdict::kDamaged;
  return w::kErrorSuccess;
}

}  // namespace

int32_t PackSurvey::Find(std::string_view name) const {
  if (!lookup.IsBuilt()) return -1;
  return lookup.Find(name, [this](int32_t record) -> std::optional<std::string_view> { return records[record].name; });
}

uint64_t PackSurvey::CompactedLength() const {
  uint64_t total = sizeof(PackHeader) + uint64_t{records.size()} * kRecordSize;
  for (const SurveyedRecord& row : records) total += uint64_t{row.record.dwNameLength} + row.record.dwDataSize;
  return total;
}

namespace {

PackSurvey Survey(const char* path, const IndexPosition* indexAs) {
  PackSurvey survey;
  CFileHandle file;
  Host().SetLastError(w::kErrorSuccess);
  if (!file.OpenForRead(path)) {
    survey.verdict = ArchiveVerdict::kUnreadable;
    survey.error = LastErrorOr(w::kErrorFileNotFound);
    return survey;
  }
  // Memory is had for anything the file itself calls for; a system short of
  // it makes the archive unreadable here rather than ending the program.
  uint32_t error = w::kErrorSuccess;
  try {
    error = SurveyOpened(file, survey, indexAs);
  } catch (const std::bad_alloc&) {
    error = w::kErrorNotEnoughMemory;
  }
  if (error != w::kErrorSuccess) {
    PackSurvey failed;
    failed.verdict = ArchiveVerdict::kUnreadable;
    failed.error = error;
    failed.fileLength = survey.fileLength;
    return failed;
  }
  return survey;
}

}  // namespace

PackSurvey SurveyPack(const char* path) { return Survey(path, nullptr); }

PackSurvey SurveyPackWithIndex(const char* path, IndexPosition index) { return Survey(path, &index); }

const char* HeaderFaultText(HeaderFault fault) {
  switch (fault) {
    case HeaderFault::kNone: return "is sound";
    case HeaderFault::kTruncated: return "is cut off: the file is shorter than the 24-byte header";
    case HeaderFault::kIndexOutsideFile: return "names an index that runs past the end of the file";
    case HeaderFault::kIndexOverHeader: return "names an index that starts inside the header";
  }
  return "";
}

const char* RecordFaultText(RecordFault fault) {
  switch (fault) {
    case kNameOutsideFile: return "its name runs past the end of the file";
    case kNameWithoutNul: return "its name has no NUL within its length";
    case kNameNotShiftJis: return "its name is no Shift-JIS text";
    case kDataOutsideFile: return "its data run past the end of the file";
    case kDataOverlaps: return "its data share bytes with";
  }
  return "";
}

}  // namespace mirelune::archive
