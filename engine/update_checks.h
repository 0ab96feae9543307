#pragma once
// The three checking passes of an update run over the loaded list: sources,
// destinations and archives. Nothing is written by any of them. The run (and
// the terminal front end's check mode) call them in order.

#include <cstdint>
#include <functional>
#include <string>

#include "archive/relative_path.h"

namespace mirelune {

// Receives the progress position after each row of a pass.
using ProgressReport = std::function<void(int position)>;

// The bar's position after row `row` of the pass whose range starts at base:
// base + trunc(1000.0 / g_nCommandCount * row), in double precision.
int ProgressPosition(int base, int row);

inline constexpr int kSourcePassBase = 0;
inline constexpr int kDestinationPassBase = 1000;
inline constexpr int kArchivePassBase = 2000;
inline constexpr int kWritePassBase = 3000;
inline constexpr int kProgressMaximum = 4000;

// The row of a pass that found nothing wrong.
inline constexpr int kCheckPassed = -1;

// Why a checking pass refused a row.
enum class CheckFault {
  kNone,
  kSourceMissing,         // pass 1: neither in the current pack nor a file beside the list
  kSourceOutside,         // pass 1: the source or the pack path leaves the bundle folder
  kDestinationMissing,    // pass 2: no such file in the install folder
  kDestinationTooLong,    // pass 2: folder text and path together exceed 255 bytes
  kDestinationOutside,    // pass 2: the path leaves the install folder
  kArchiveNotOpened,      // pass 3: the archive cannot be opened for reading (systemError says why)
  kArchiveNotHrv,         // pass 3: it does not begin with "HRV001"
  kArchiveDamaged,        // pass 3: its header or index cannot be read as the insertion reads them
};

// What a checking pass found: the row it refused and why, or that it passed.
struct CheckResult {
  int pass = 0;                // 1 to 3
  int row = kCheckPassed;      // index into UpdateList
  CheckFault fault = CheckFault::kNone;
  archive::PathProblem pathProblem = archive::PathProblem::kNone;  // for the ...Outside faults
  uint32_t systemError = 0;    // for kArchiveNotOpened and kArchiveDamaged

  bool Passed() const { return row == kCheckPassed; }
};

// Pass 1: every C, R and I source stays inside the bundle folder and is in the
// pack of the last preceding P row or matches an existing file; every P row's
// pack path (when given) stays inside the bundle folder.
CheckResult CheckSources(const ProgressReport& report);
// Pass 2: every C, R and I destination stays inside the install folder and
// fits in 255 bytes with the folder text, whatever E/N say; destinations of R
// and I rows exist while checks are on (E/N).
CheckResult CheckDestinations(const std::string& folder, const ProgressReport& report);
// Pass 3: destination archives of I rows, while checks are on, begin with
// "HRV001" and have a header and an index that the insertion can read, lying
// inside the file: beyond the magic, an archive whose index the insertion
// could not read is refused here, before anything is written, with the
// same abort text as a wrong magic.
CheckResult CheckArchives(const std::string& folder, const ProgressReport& report);

}  // namespace mirelune

// True when path, used as a search pattern, matches at least one existing
// entry that is not a directory.
bool IsFilePresent(const char* path);
