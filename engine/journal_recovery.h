#pragma once
// What a run does with the journal of an interrupted run (engine/run_journal.h)
// before anything else: each archive it records goes back to its recorded
// state (the stretches put back, then cut to the recorded length), and the
// install log gets back its recorded bytes followed by one line for each
// file the interrupted run created, so the run that follows converges to
// what an untroubled run leaves.
//
// Only what still matches its record is touched. An archive matches when it
// is at least as long as recorded, its first 16 header bytes are as
// recorded, and its original index (which an interrupted run never moves or
// rewrites, apart from the recorded stretches) still has its fingerprint;
// the log matches when it is at least as long as the point where the run
// appended and its bytes before that point are as recorded. Anything else
// has been changed by someone else since, and is left alone and reported,
// as is a file that the run released (rewrote whole). A journal that is not
// this program's is left alone: the run refuses to write while it stands
// there.
//
// The order of the writes makes the recovery safe against a second power
// cut, and running it again changes nothing more: the stretches go back
// first and are on the disk before any archive is cut; the journal gets its
// end record only when everything is on the disk, and is then removed.

#include <cstdint>
#include <string>
#include <vector>

namespace mirelune {

enum class JournalFound {
  kNone,        // no journal: the last run ended
  kForeign,     // a file of that name that this program did not write
  kIncomplete,  // its first write was cut short: nothing was written after it
  kFinished,    // the run ended; only the journal itself was left
  kOpen,        // an interrupted run's
};

enum class ArchiveFinding {
  kAsRecorded,     // nothing to put back
  kRestore,        // stretches to put back and/or appended bytes to cut
  kReleased,       // the run rewrote it whole: left to the next run of the list
  kMissing,        // the file is gone
  kShorter,        // shorter than recorded: changed by someone else
  kHeaderChanged,  // its header's first 16 bytes differ: changed by someone else
  kIndexChanged,   // its original index differs: changed by someone else
};

struct ArchiveRecovery {
  std::string path;  // ANSI
  ArchiveFinding finding = ArchiveFinding::kAsRecorded;
  uint64_t recordedLength = 0;
  uint64_t length = 0;          // as found
  uint32_t stretchesBack = 0;   // 8-byte stretches whose bytes go back (the header's counts as one)
};

enum class LogFinding {
  kAsRecorded,  // nothing to do
  kRestore,     // bytes to cut and/or lines to append
  kReleased,    // the run rewrote it whole
  kMissing,     // the log is gone
  kChanged,     // shorter than recorded, or its recorded bytes differ
};

struct LogRecovery {
  std::string path;  // ANSI
  LogFinding finding = LogFinding::kAsRecorded;
  uint64_t cutBytes = 0;           // bytes after the recorded ones that are not the lines below
  std::vector<std::string> lines;  // files (ANSI paths) whose lines the log gets back, in order
};

struct RecoveryReport {
  std::string journalPath;  // ANSI
  JournalFound found = JournalFound::kNone;
  std::vector<ArchiveRecovery> archives;
  bool hasLog = false;
  LogRecovery log;

  // Whether the recovery (would) change anything but the journal itself.
  bool ChangesFiles() const;
};

// What the recovery would do for the install folder text `folder`, reading
// only. 0, or the code of a read that failed (*failedPath names the file).
uint32_t InspectJournal(const std::string& folder, RecoveryReport* report, std::string* failedPath);

// Recovers: does what InspectJournal finds and removes the journal (a
// foreign one stays, and the result is then ERROR_ALREADY_EXISTS for it). 0,
// or the code of what failed with *failedPath naming the file; running it
// again after a failure is safe.
uint32_t RecoverJournal(const std::string& folder, RecoveryReport* report, std::string* failedPath);

}  // namespace mirelune
