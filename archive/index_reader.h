#pragma once
// The one reader of an archive's header, index records and names. Every
// reader of the format (the pack file and its index cache, the survey, the
// tools) reads these through here, so that each rule of the format is
// written once.
//
// Two readers build on it, and they differ on purpose in what they make of
// a failure, never in what a byte means:
// - The update's reading (ParsedIndex: CPackFile, PackIndexCache, and the
//   bundle maker, which predicts the update): a header or an index that
//   cannot be read leaves no index at all; a run of names that cannot be
//   read leaves its rows without a name, which no lookup matches, while the
//   rest of the index goes on serving. Only the names are kept.
// - The survey (PackSurvey: hrvpack and the compaction's check), which
//   reports on every byte it judged: any read that fails makes the whole
//   archive unreadable, and every stored name field is kept whole.
// Both take a name as NameInField says, cut off where the file ends.

#include <cstdint>
#include <memory>
#include <string_view>

#include "archive/file_handle.h"
#include "archive/pack_format.h"

namespace mirelune::archive {

// Sizes in a damaged archive are checked against the file before anything is
// allocated for them, so no archive can ask for more memory than its own size.
// A stretch of no bytes (an empty index or entry) needs none, wherever it
// points.
bool LiesInFile(uint64_t offset, uint64_t size, int64_t fileLength);

// Whether an open file begins with the magic (see HasPackMagic); fileLength
// is its length. 0, or the code of a read that failed: a file that cannot be
// read is no verdict on what it holds.
uint32_t ReadPackMagic(CFileHandle& file, int64_t fileLength, bool* isArchive);
// The same for the file at path (ANSI), opened for the purpose.
uint32_t ReadPackMagic(const char* path, bool* isArchive);

enum class HeaderFault {
  kNone,
  kTruncated,         // fewer than 24 bytes
  kIndexOutsideFile,  // the index runs past the end of the file
  kIndexOverHeader,   // the index starts inside the header
};

// What is wrong with a header that was read whole, in a file of fileLength
// bytes. An index over the header is damage, and rewriting a record there
// would move the index itself.
HeaderFault JudgeHeader(const PackHeader& header, int64_t fileLength);

// Reads the header of an open archive and checks that its index lies within
// the file: 0, or ERROR_BAD_FORMAT (no whole header), ERROR_FILE_CORRUPT (an
// index beyond the file or over the header), or the code of a failed call.
// The magic is not looked at: the update's own reader does not look at it.
uint32_t ReadHead(CFileHandle& file, PackHeader& header, int64_t& fileLength);

// The whole records of an index (a trailing partial record is left out, as
// every reader of the format leaves it).
inline uint32_t RecordCount(const PackHeader& header) { return header.dwIndexSize / sizeof(PackIndexEntry); }

// Reads the RecordCount(header) records of an index that JudgeHeader found
// sound into `records`. 0, or the code of what failed (ERROR_FILE_CORRUPT
// for an index that comes up short).
uint32_t ReadRecords(CFileHandle& file, const PackHeader& header, PackIndexEntry* records);

// The name of an entry: the bytes of its name field up to the first NUL, all
// of them when there is none.
std::string_view NameInField(std::string_view field);

// Names are read in runs of neighbouring names, one read per run instead of
// one per name: packing tools put all names together, and appended entries
// put a name right before its data. A gap of up to kNameGap unused bytes is
// read through rather than paid for with another seek and read; a run stops
// growing at kNameRun bytes. Overlapping names always share a run, so that
// no byte of the file is read twice.
inline constexpr uint64_t kNameGap = 4096;
inline constexpr uint64_t kNameRun = 1 << 20;

// One record's name field as far as it lies in the file: a name cut off by
// the end of the file keeps the bytes before the end, and a name that starts
// past the end is empty, as a read of its length at its offset delivers.
struct NameField {
  uint64_t offset;
  uint64_t length;
  uint32_t record;
};

// The name fields of `count` records, clipped so, in the order of the file
// (by offset, then length). Null when there is no memory for them.
std::unique_ptr<NameField[]> ClippedNameFields(const PackIndexEntry* records, uint32_t count, int64_t fileLength);

// The fields [first, last) that one read takes, and the bytes [start, end)
// it reads (none when all of them are empty).
struct NameRun {
  uint32_t first = 0;
  uint32_t last = 0;
  uint64_t start = 0;
  uint64_t end = 0;

  uint64_t Length() const { return end - start; }
  // The bytes of fields[i] (one of this run's) in a buffer holding the run.
  std::string_view FieldIn(const char* buffer, const NameField& field) const;
};

// The run that begins with fields[first] (fields as ClippedNameFields gives them).
NameRun NameRunAt(const NameField* fields, uint32_t count, uint32_t first);

// Reads a run's bytes into buffer (run.Length() bytes). 0, or the code of
// what failed. A run chained by overlapping names may be longer than one
// read takes: it is read in pieces.
uint32_t ReadNameRun(CFileHandle& file, const NameRun& run, char* buffer);

}  // namespace mirelune::archive
