#pragma once
// Reports of the entries created, deleted and renamed in chosen folders,
// through inotify. The kernel queues a report before the call that made the
// change returns, whichever process made it, so a listing that applies the
// reports is exact: it does not depend on how finely the file system stamps
// a folder's change times. Only the folder listings (folder_listing.cpp) use
// this; they serialise every call.

#include <string>
#include <vector>

namespace mirelune::posix {

struct FolderReport {
  enum class Kind {
    kAdded,       // `name` appeared in the folder (created, linked, moved in)
    kRemoved,     // `name` left the folder (deleted, moved out)
    kTouched,     // the folder's or an entry's attributes or times changed
    kFolderGone,  // the folder was deleted or unmounted: its watch is over
    kOverflow,    // reports were lost: no listing can be trusted any more
  };
  int watch = -1;
  Kind kind = Kind::kTouched;
  std::string name;
};

class FolderWatch {
 public:
  FolderWatch() = default;
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Starts watching the folder at `path` (following links); the watch, or
  // -1 when it cannot be watched (no inotify, the user's limit reached). The
  // same folder gives the same watch again.
  int Add(const std::string& path);
  void Remove(int watch);
  // Every report queued so far, without waiting. False when the reports
  // could not be read: treat that as lost reports.
  bool Drain(std::vector<FolderReport>* reports);
  bool Active() const { return fd_ >= 0; }
  // Ends every watch.
  void Reset();
  // In a child after fork(): the descriptor is the parent's queue, shared
  // with it; reading it would take the parent's reports away. The child
  // lets go of it and starts its own when it needs one.
  void LetGoAfterFork();

 private:
  int fd_ = -1;
  bool unavailable_ = false;  // inotify_init failed: do not try for every folder
  std::vector<char> buffer_;
};

// Whether every change to the entries of the folder open as `folderFd`
// passes through this kernel, so that the reports cover them all: true for
// local disk and memory file systems; false for network and user-space file
// systems (NFS, SMB, FUSE, 9p and the like), where another machine or a
// daemon can change a folder without a report.
bool ReportsEveryChange(int folderFd);

}  // namespace mirelune::posix
