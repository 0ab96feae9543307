#include "platform/posix/folder_stamps.h"

#include <algorithm>
#include <ctime>

namespace mirelune::posix {

namespace {

// Stamps come from the kernel's coarse clock, which lags the time read here
// by up to one tick (10 ms at the slowest), in the file system's own steps:
// nanoseconds on most, 10 ms on exFAT, 1 s on older ones, 2 s on FAT.
constexpr int64_t kFineStep = 50'000'000;
constexpr int64_t kCoarseStep = 2'050'000'000;
constexpr int64_t kTenMilliseconds = 10'000'000;

int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

FolderStamps StampsOf(const struct stat& info) { return {Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)}; }

int64_t StampClockNow() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

bool NoLaterChangeCanMatch(const FolderStamps& stamps, int64_t readStart) {
  const int64_t latest = std::max(stamps.modified, stamps.changed);
  // Stamps in whole steps of 10 ms may come from a file system that keeps
  // its times coarsely; a finer stamp proves a fine one.
  const bool fine = latest % kTenMilliseconds != 0;
  return latest < readStart - (fine ? kFineStep : kCoarseStep);
}

}  // namespace mirelune::posix
