#pragma once
// A folder's change stamps, and when equal stamps prove that it has not
// changed. The kernel stamps a folder whenever an entry is added, removed or
// renamed, but only as finely as its clock and the file system allow: two
// changes close together can carry the same stamps. A listing read just
// after a change therefore proves nothing about a second change in the same
// step; only once the stamps lie further in the past than any step can
// reach does every later change show as new stamps.

#include <sys/stat.h>

#include <cstdint>

namespace mirelune::posix {

struct FolderStamps {
  int64_t modified = 0;  // ns; moves with every entry added, removed or renamed
  int64_t changed = 0;   // ns; moves too when someone sets the modification time back
  bool operator==(const FolderStamps&) const = default;
};

FolderStamps StampsOf(const struct stat& info);

// The time now, in ns, on the clock the stamps come from.
int64_t StampClockNow();

// Whether every change made from `readStart` on (ns) must carry stamps other
// than `stamps`, so that equal stamps later prove the folder unchanged.
bool NoLaterChangeCanMatch(const FolderStamps& stamps, int64_t readStart);

}  // namespace mirelune::posix
