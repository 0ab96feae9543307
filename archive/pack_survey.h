#pragma once
// A look at every byte-level fact of one archive that a person checking it
// wants to know: whether its header and index lie in the file, where every
// record's name and data lie and whether they are sound, which entries the
// game's lookup can never reach, and how many bytes no record references
// (the data that redirections left behind and the indexes that additions
// replaced).
//
// The archive may be hostile: the survey never allocates more than the
// file's own size calls for (the records of an index that lies in the file,
// and the file's name bytes read once), and reads no entry's data.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/index_reader.h"
#include "archive/pack_format.h"
#include "archive/pack_name.h"

namespace mirelune::archive {

enum class ArchiveVerdict {
  kIntact,
  kDamaged,     // begins with the magic, but something below is unsound
  kNotArchive,  // does not begin with "HRV001"
  kUnreadable,  // cannot be opened or read (error says why)
};

// Faults of one record, as bits.
enum RecordFault : uint32_t {
  kNameOutsideFile = 1u << 0,  // the name's bytes run past the end of the file
  kNameWithoutNul = 1u << 1,   // no NUL within the name's length
  kNameNotShiftJis = 1u << 2,  // the name's bytes are no Shift-JIS text
  kDataOutsideFile = 1u << 3,  // the data run past the end of the file
  kDataOverlaps = 1u << 4,     // the data share bytes with another entry's, the header or the index
};

// overlapsWith for data over the header or the index.
inline constexpr int32_t kOverlapsHeader = -2;
inline constexpr int32_t kOverlapsIndex = -3;

struct SurveyedRecord {
  PackIndexEntry record{};
  // The name as the lookup reads it: the stored bytes up to the first NUL (all
  // of them without one), cut off where the file ends. Points into the
  // survey's own copy of the file's names.
  std::string_view name;
  // The whole stored name field (NUL and any bytes after it), when it lies in
  // the file; empty otherwise.
  std::string_view storedName;
  uint32_t faults = 0;
  int32_t shadowedBy = -1;    // the earlier record that a lookup of this name finds instead
  int32_t overlapsWith = -1;  // a record (or kOverlapsHeader / kOverlapsIndex) sharing bytes with the data
};

struct PackSurvey {
  ArchiveVerdict verdict = ArchiveVerdict::kUnreadable;
  uint32_t error = 0;  // the system's code for kUnreadable
  int64_t fileLength = 0;
  PackHeader header{};
  HeaderFault headerFault = HeaderFault::kNone;  // kTruncated: the magic, but fewer than 24 bytes
  uint32_t indexTailBytes = 0;  // bytes of the index after its last whole record (ignored by every reader)
  std::vector<SurveyedRecord> records;  // index order; empty when the index cannot be read
  uint64_t unreferencedBytes = 0;  // bytes that neither the header, the index nor any record covers
  uint32_t damagedRecords = 0;
  uint32_t shadowedRecords = 0;

  // The bytes the names point into: the stretches of the file that name
  // fields cover, read once each, so never more than the file holds.
  std::unique_ptr<char[]> nameBytes;
  // The game's lookup over the records' names.
  PackNameIndex lookup;

  // The first record whose name matches (ASCII letters folded, as the game's
  // lookup folds them), or -1.
  int32_t Find(std::string_view name) const;

  // Header + whole records + every record's name field and data: the length
  // of the archive rewritten without unreferenced bytes.
  uint64_t CompactedLength() const;
};

// Surveys the archive at path (ANSI, as the host takes paths).
PackSurvey SurveyPack(const char* path);

// Where an index lies: what a header's last two fields say.
struct IndexPosition {
  uint32_t offset = 0;
  uint32_t size = 0;  // bytes
  bool operator==(const IndexPosition&) const = default;
};

// Surveys the archive as if its header named the index at `index` (the
// header's first 16 bytes as the file has them): what the archive would be
// with that index made current. `header` then holds that index's position.
PackSurvey SurveyPackWithIndex(const char* path, IndexPosition index);

// Short English phrases for messages ("runs past the end of the file", ...).
const char* HeaderFaultText(HeaderFault fault);
const char* RecordFaultText(RecordFault fault);

}  // namespace mirelune::archive
