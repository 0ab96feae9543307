#pragma once
// Finding the index an archive had before its current one was damaged.
//
// Archives only grow: every added entry appends its name, its data and a
// whole new index, and only then points the header at that index. Each
// earlier index thus stays in the file as it was when it was last current.
// When a run was cut off after the header's rewrite had reached the disk but
// before the index it names had (a power cut), or when a record rewritten in
// place points at data that never arrived, the header's index is damaged
// while an earlier one is still whole.
//
// Where earlier indexes lie is found from their own bytes, scanning back from
// the header's index (or from the end of the file when that index is not in
// it):
//
// - An index that adding an entry wrote starts right where that entry's data
//   ended, and the entry's name lies right before its data; the entry is the
//   index's last record. So every position E where the 20 bytes before it
//   read as a record R with R.name offset + R.name length = R.data offset,
//   and X = R.data offset + R.data size lies before E at a whole number of
//   records, marks a candidate of (E - X) / 20 records at X. Packing tools
//   that put names and data first and the index last in the same order leave
//   the same mark.
// - An original index that a packing tool laid out otherwise carries no such
//   mark. When the header's index has n records, an addition that was cut off
//   followed an index of n - 1 records; one of n - 1 records right after the
//   header, and one ending where the scan starts, are candidates too.
//
// A candidate counts only when the archive, with it named by the header,
// surveys intact (the survey that `hrvpack verify` reports: at least one
// record; every record's name and data inside the file, every name
// NUL-terminated within its length and Shift-JIS, no data sharing bytes with
// others, the header or the index), so the update and the game read every
// name of it as it was written. Candidates are tried newest first (the one ending furthest
// back in the file is the oldest); the first that surveys intact is the one
// found.
//
// The scan reads the file backwards once at most, in pieces of 1 MiB, with a
// few integer tests per byte; it stops at the first index under which the
// archive surveys intact, which is usually near the end. A candidate's records are first read in
// pieces and checked against the file's length (random bytes that pass the
// mark fail there, at their first record); only one whose records all lie
// in the file is surveyed in full, its records and names read once.

#include <cstdint>
#include <optional>

#include "archive/pack_survey.h"

namespace mirelune::archive {

struct EarlierIndexSearch {
  // The archive as its header names it. Nothing is searched unless its
  // verdict is kDamaged.
  PackSurvey current;
  // The newest earlier index that surveys intact, and the archive surveyed with it.
  std::optional<IndexPosition> found;
  PackSurvey recovered;
  // A failed read that ended the search early (nothing found then).
  uint32_t error = 0;
  uint32_t candidatesSurveyed = 0;  // candidates whose records all lie in the file
  uint64_t bytesScanned = 0;
};

// Searches the archive at path (ANSI host path). Reads only.
EarlierIndexSearch FindEarlierIndex(const char* path);

}  // namespace mirelune::archive
