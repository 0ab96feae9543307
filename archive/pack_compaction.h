#pragma once
// Rewriting an archive without the bytes that no record references: the
// header's uninterpreted bytes kept, the records in their index order, each
// record's name field and data once, the fifth words carried over.
//
// The new archive is written beside its target under a temporary name, sent
// to the disk and checked there before it is renamed into place: it must be
// intact, with as many records, and every name's lookup (the game's: the first
// match, ASCII letters folded) must give the same bytes in it as in the
// archive it came from, and its header's reserved bytes and its records'
// name fields and fifth words must be the original's. Until the rename the target is untouched, so an
// interruption at any moment leaves it as it was.

#include <cstdint>
#include <functional>
#include <string>

#include "archive/pack_survey.h"

namespace mirelune::archive {

enum class CompactionOutcome {
  kCompacted,
  kNotArchive,   // does not begin with "HRV001": nothing written
  kDamaged,      // refused: `before` says what is unsound; nothing written
  kUnreadable,   // the archive cannot be read (error)
  kFailed,       // writing, flushing or renaming failed (error); the target is as it was
  kCheckFailed,  // the written file did not hold what it must (check, record); the target is as it was
};

enum class CompactionCheck {
  kNone,
  kNotIntact,         // the new file is not intact, or its header or records are not the original's
  kLookupDiffers,     // a name's lookup gives other bytes (record: the old archive's record)
  kLookupUnreadable,  // a name's data could not be read for the comparison (error)
};

struct CompactionReport {
  PackSurvey before;
  uint64_t newLength = 0;
  uint32_t error = 0;
  CompactionCheck check = CompactionCheck::kNone;
  int64_t record = -1;
};

// Compacts the archive at archivePath (ANSI host path) into outputPath, or
// in place when outputPath is empty. An output other than the archive itself
// must not exist yet (ERROR_ALREADY_EXISTS). beforeCommit, when given, runs
// on the written and checked file under its temporary name just before the
// rename (to give it the original's access): a code from it leaves the
// target as it was (kFailed with that error).
CompactionOutcome CompactPack(const std::string& archivePath, const std::string& outputPath,
                              CompactionReport* report,
                              const std::function<uint32_t(const std::string& temporaryPath)>& beforeCommit = {});

}  // namespace mirelune::archive
