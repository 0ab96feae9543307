#pragma once
// The three checking passes of an update run over the loaded list: sources,
// destinations and archive magic. Nothing is written by any of them. The run
// (and the terminal front end's check mode) call them in order.

#include <functional>
#include <string>

namespace mirelune {

// Receives the progress position after each row of a pass.
using ProgressReport = std::function<void(int position)>;

// The bar's position after row `row` of the pass whose range starts at base:
// base + trunc(1000.0 / g_nCommandCount * row), in double precision.
int ProgressPosition(int base, int row);

inline constexpr int kSourcePassBase = 0;
inline constexpr int kDestinationPassBase = 1000;
inline constexpr int kMagicPassBase = 2000;
inline constexpr int kWritePassBase = 3000;
inline constexpr int kProgressMaximum = 4000;

// -1 when the pass found nothing wrong, else the index of the failing row.
inline constexpr int kCheckPassed = -1;

// Pass 1: every C, R and I source is in the pack of the last preceding P row
// or matches an existing file.
int CheckSources(const ProgressReport& report);
// Pass 2: destinations of R and I rows exist while checks are on (E/N). Every
// destination path must also fit in 255 bytes.
int CheckDestinations(const std::string& folder, const ProgressReport& report);
// Pass 3: destination archives of I rows begin with "HRV001" while checks are on.
int CheckArchiveMagic(const std::string& folder, const ProgressReport& report);

}  // namespace mirelune

// True when path, used as a search pattern, matches at least one existing
// entry that is not a directory.
bool IsFilePresent(const char* path);
