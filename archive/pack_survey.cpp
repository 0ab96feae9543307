#include "archive/pack_survey.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "archive/archive_errors.h"
#include "archive/file_handle.h"
#include "archive/pack_name.h"
#include "archive/parsed_index.h"
#include "host/win32_constants.h"
#include "host/shift_jis_bytes.h"

namespace mirelune::archive {

namespace {

namespace w = win32;

constexpr uint64_t kRecordSize = sizeof(PackIndexEntry);

struct Stretch {
  uint64_t start;
  uint64_t end;  // past the last byte
  int32_t owner;  // a record, kOverlapsHeader or kOverlapsIndex
};

bool StretchBefore(const Stretch& a, const Stretch& b) {
  return a.start != b.start ? a.start < b.start : a.end < b.end;
}

// The part of [offset, offset + size) that lies in the file.
Stretch Clipped(uint64_t offset, uint64_t size, uint64_t length, int32_t owner) {
  const uint64_t start = std::min(offset, length);
  return {start, std::min(offset + size, length), owner};
}

// Reads the bytes of every record's name field that lie in the file, once
// each: the stretches that name fields cover (overlapping fields share one)
// are copied into one block, which is never larger than the file. They are
// read in runs of neighbours through one buffer, reading through small gaps
// rather than paying for another seek and read.
uint32_t ReadNames(CFileHandle& file, PackSurvey& survey) {
  const uint64_t length = static_cast<uint64_t>(survey.fileLength);
  std::vector<Stretch> spans;
  spans.reserve(survey.records.size());
  for (size_t i = 0; i < survey.records.size(); ++i) {
    const PackIndexEntry& record = survey.records[i].record;
    const Stretch span = Clipped(record.dwNameOffset, record.dwNameLength, length, static_cast<int32_t>(i));
    if (span.end > span.start) spans.push_back(span);
  }
  if (spans.empty()) return w::kErrorSuccess;
  if (!std::is_sorted(spans.begin(), spans.end(), StretchBefore)) std::sort(spans.begin(), spans.end(), StretchBefore);

  // The covered stretches, and where each lands in the block.
  struct Covered {
    uint64_t start;
    uint64_t end;
    uint64_t at;  // in the block
  };
  std::vector<Covered> covered;
  uint64_t total = 0;
  for (const Stretch& span : spans) {
    if (!covered.empty() && span.start < covered.back().end) {
      Covered& last = covered.back();
      total += std::max(last.end, span.end) - last.end;
      last.end = std::max(last.end, span.end);
      continue;
    }
    covered.push_back({span.start, span.end, total});
    total += span.end - span.start;
  }
  survey.nameBytes.reset(new (std::nothrow) char[total]);
  if (!survey.nameBytes) return w::kErrorNotEnoughMemory;

  std::unique_ptr<char[]> buffer;
  uint64_t capacity = 0;
  for (size_t first = 0; first < covered.size();) {
    const uint64_t start = covered[first].start;
    uint64_t end = covered[first].end;
    size_t last = first + 1;
    for (; last < covered.size(); ++last) {
      if (covered[last].start - end > kNameGap || covered[last].end - start > kNameRun) break;
      end = covered[last].end;
    }
    const uint64_t runLength = end - start;  // within the file
    if (runLength > capacity) {
      buffer.reset(new (std::nothrow) char[runLength]);
      if (!buffer) return w::kErrorNotEnoughMemory;
      capacity = runLength;
    }
    if (uint32_t error = SeekTo(file, start)) return error;
    // A stretch of names chained by overlaps can be beyond what one read takes.
    for (uint64_t done = 0; done < runLength;) {
      const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(runLength - done, 1u << 30));
      if (uint32_t error = ReadExactly(file, buffer.get() + done, piece, w::kErrorHandleEof)) return error;
      done += piece;
    }
    for (size_t i = first; i < last; ++i) {
      memcpy(survey.nameBytes.get() + covered[i].at, buffer.get() + (covered[i].start - start),
             covered[i].end - covered[i].start);
    }
    first = last;
  }

  size_t at = 0;
  for (const Stretch& span : spans) {
    while (span.start >= covered[at].end) ++at;
    SurveyedRecord& row = survey.records[span.owner];
    const std::string_view bytes(survey.nameBytes.get() + covered[at].at + (span.start - covered[at].start),
                                 span.end - span.start);
    const size_t nul = bytes.find('\0');
    row.name = nul == std::string_view::npos ? bytes : bytes.substr(0, nul);
    if (bytes.size() == row.record.dwNameLength) row.storedName = bytes;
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

struct FoldedHash {
  size_t operator()(std::string_view name) const {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : name) {
      hash ^= FoldPackNameByte(byte);
      hash *= 1099511628211ull;
    }
    return static_cast<size_t>(hash);
  }
};

struct FoldedEqual {
  bool operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (FoldPackNameByte(static_cast<unsigned char>(a[i])) != FoldPackNameByte(static_cast<unsigned char>(b[i]))) {
        return false;
      }
    }
    return true;
  }
};

// The game's lookup takes the first record whose name matches, ASCII letters
// folded; every later record of a matching name is out of its reach.
void FindShadowed(PackSurvey& survey) {
  const SurveyLookup lookup(survey);
  for (size_t i = 0; i < survey.records.size(); ++i) {
    const int32_t first = lookup.FirstOf(i);
    if (first == static_cast<int32_t>(i)) continue;
    survey.records[i].shadowedBy = first;
    ++survey.shadowedRecords;
  }
}

// Data that share bytes with other data, the header or the index. A sweep
// in offset order against the stretch reaching furthest so far marks every
// stretch that overlaps any other.
void FindOverlaps(PackSurvey& survey, const std::vector<Stretch>& fixed) {
  const uint64_t length = static_cast<uint64_t>(survey.fileLength);
  std::vector<Stretch> stretches(fixed);
  stretches.reserve(fixed.size() + survey.records.size());
  for (size_t i = 0; i < survey.records.size(); ++i) {
    // Data that run past the end are damaged already; what they would
    // cover beyond their own bytes says nothing more.
    if (survey.records[i].faults & kDataOutsideFile) continue;
    const PackIndexEntry& record = survey.records[i].record;
    const Stretch data = Clipped(record.dwDataOffset, record.dwDataSize, length, static_cast<int32_t>(i));
    if (data.end > data.start) stretches.push_back(data);
  }
  std::sort(stretches.begin(), stretches.end(), StretchBefore);
  const Stretch* furthest = nullptr;
  for (const Stretch& stretch : stretches) {
    if (furthest != nullptr && stretch.start < furthest->end) {
      auto mark = [&](int32_t owner, int32_t other) {
        if (owner < 0) return;
        SurveyedRecord& row = survey.records[owner];
        row.faults |= kDataOverlaps;
        if (row.overlapsWith == -1) row.overlapsWith = other;
      };
      mark(stretch.owner, furthest->owner);
      mark(furthest->owner, stretch.owner);
    }
    if (furthest == nullptr || stretch.end > furthest->end) furthest = &stretch;
  }
}

// Bytes that neither the header, the index nor any record's name or data
// covers.
uint64_t CountUnreferenced(const PackSurvey& survey, const std::vector<Stretch>& fixed) {
  const uint64_t length = static_cast<uint64_t>(survey.fileLength);
  std::vector<Stretch> covered(fixed);
  covered.reserve(fixed.size() + 2 * survey.records.size());
  for (const SurveyedRecord& row : survey.records) {
    const PackIndexEntry& record = row.record;
    covered.push_back(Clipped(record.dwNameOffset, record.dwNameLength, length, 0));
    covered.push_back(Clipped(record.dwDataOffset, record.dwDataSize, length, 0));
  }
  std::sort(covered.begin(), covered.end(), StretchBefore);
  uint64_t total = 0;
  uint64_t reached = 0;
  for (const Stretch& stretch : covered) {
    const uint64_t start = std::max(stretch.start, reached);
    if (stretch.end > start) {
      total += stretch.end - start;
      reached = stretch.end;
    }
  }
  return length - total;
}

uint32_t SurveyOpened(CFileHandle& file, PackSurvey& survey) {
  survey.fileLength = file.GetLength();
  if (survey.fileLength < 0) return LastErrorOr(w::kErrorInvalidFunction);
  const uint64_t length = static_cast<uint64_t>(survey.fileLength);

  char magic[sizeof kPackMagic] = {};
  const uint32_t magicBytes = static_cast<uint32_t>(std::min<uint64_t>(length, sizeof magic));
  if (uint32_t error = SeekTo(file, 0)) return error;
  if (uint32_t error = ReadExactly(file, magic, magicBytes, w::kErrorHandleEof)) return error;
  if (magicBytes < sizeof magic || memcmp(magic, kPackMagic, sizeof magic) != 0) {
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
  const PackHeader& header = survey.header;
  if (!LiesInFile(header.dwIndexOffset, header.dwIndexSize, survey.fileLength)) {
    survey.headerFault = HeaderFault::kIndexOutsideFile;
  } else if (header.dwIndexSize != 0 && header.dwIndexOffset < sizeof(PackHeader)) {
    survey.headerFault = HeaderFault::kIndexOverHeader;
  }
  if (survey.headerFault != HeaderFault::kNone) {
    survey.unreferencedBytes = length - sizeof(PackHeader);
    return w::kErrorSuccess;
  }

  // The index lies in the file, so its records cost no more than the file.
  const uint32_t count = static_cast<uint32_t>(header.dwIndexSize / kRecordSize);
  survey.indexTailBytes = static_cast<uint32_t>(header.dwIndexSize % kRecordSize);
  std::unique_ptr<PackIndexEntry[]> records(new (std::nothrow) PackIndexEntry[count == 0 ? 1 : count]);
  if (!records) return w::kErrorNotEnoughMemory;
  if (count > 0) {
    if (uint32_t error = SeekTo(file, header.dwIndexOffset)) return error;
    if (uint32_t error = ReadExactly(file, records.get(), static_cast<uint32_t>(count * kRecordSize),
                                     w::kErrorHandleEof)) {
      return error;
    }
  }
  try {
    survey.records.resize(count);
  } catch (const std::bad_alloc&) {
    return w::kErrorNotEnoughMemory;
  }
  for (uint32_t i = 0; i < count; ++i) survey.records[i].record = records[i];
  records.reset();

  if (uint32_t error = ReadNames(file, survey)) return error;
  JudgeRecords(survey);
  FindShadowed(survey);
  const std::vector<Stretch> fixed = {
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

// Open addressing over the records, at most half full: a probe compares a
// stored hash before it compares names, and the table is one allocation of
// eight bytes per slot, bound by the index's own size.
struct SurveyLookup::Table {
  struct Slot {
    uint32_t hash;
    int32_t record;  // -1 while free
  };
  const PackSurvey& survey;
  std::vector<Slot> slots;
  uint64_t mask = 0;

  // The slot of the first record whose name matches, or the free slot where
  // such a record would go.
  Slot& Probe(std::string_view name, uint32_t hash) {
    for (uint64_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots[at];
      if (slot.record < 0) return slot;
      if (slot.hash == hash && FoldedEqual()(survey.records[slot.record].name, name)) return slot;
    }
  }
};

SurveyLookup::SurveyLookup(const PackSurvey& survey) : table_(new Table{survey, {}, 0}) {
  uint64_t capacity = 16;
  while (capacity < 2 * uint64_t{survey.records.size()}) capacity *= 2;
  table_->slots.assign(capacity, {0, -1});
  table_->mask = capacity - 1;
  first_.resize(survey.records.size());
  for (size_t i = 0; i < survey.records.size(); ++i) {
    const std::string_view name = survey.records[i].name;
    const uint32_t hash = static_cast<uint32_t>(FoldedHash()(name));
    Table::Slot& slot = table_->Probe(name, hash);
    if (slot.record < 0) slot = {hash, static_cast<int32_t>(i)};
    first_[i] = slot.record;
  }
}

SurveyLookup::~SurveyLookup() = default;

int32_t SurveyLookup::Find(std::string_view name) const {
  return table_->Probe(name, static_cast<uint32_t>(FoldedHash()(name))).record;
}

uint64_t PackSurvey::CompactedLength() const {
  uint64_t total = sizeof(PackHeader) + uint64_t{records.size()} * kRecordSize;
  for (const SurveyedRecord& row : records) total += uint64_t{row.record.dwNameLength} + row.record.dwDataSize;
  return total;
}

PackSurvey SurveyPack(const char* path) {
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
    error = SurveyOpened(file, survey);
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
