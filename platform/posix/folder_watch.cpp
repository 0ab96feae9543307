#include "platform/posix/folder_watch.h"

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace mirelune::posix {

namespace {

constexpr uint32_t kReportedChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_ONLYDIR;

// File systems whose every change goes through this kernel's own calls
// (statfs f_type values, as in <linux/magic.h>).
constexpr uint32_t kLocalFileSystems[] = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0x01021994,  // tmpfs
    0x858458F6,  // ramfs
    0xF2F52010,  // f2fs
    0x3153464A,  // jfs
    0x52654973,  // reiserfs
    0xCA451A4E,  // bcachefs
    0x3434,      // nilfs2
    0x2FC12FC1,  // zfs
    0x794C7630,  // overlayfs
    0x4D44,      // vfat, msdos
    0x2011BAB0,  // exfat
    0x7366746E,  // ntfs3
    0x5346544E,  // ntfs (the old kernel driver)
    0x482B,      // hfsplus
};

}  // namespace

FolderWatch::~FolderWatch() { Reset(); }

int FolderWatch::Add(const std::string& path) {
  if (fd_ < 0) {
    if (unavailable_) return -1;
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
      // Not built into the kernel, or the user's limit of instances reached.
      unavailable_ = true;
      return -1;
    }
  }
  return inotify_add_watch(fd_, path.c_str(), kReportedChanges);
}

void FolderWatch::Remove(int watch) {
  if (fd_ >= 0 && watch >= 0) inotify_rm_watch(fd_, watch);
}

bool FolderWatch::Drain(std::vector<FolderReport>* reports) {
  if (fd_ < 0) return true;
  // Room for many reports per read; operator new aligns it for the records.
  if (buffer_.empty()) buffer_.resize(64 * 1024);
  char* buffer = buffer_.data();
  for (;;) {
    ssize_t got = ::read(fd_, buffer, buffer_.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN;
    }
    if (got == 0) return false;
    // A read that left room took every report queued when it was made;
    // later ones belong to changes after this drain.
    const bool tookAll = static_cast<size_t>(got) + sizeof(inotify_event) + NAME_MAX + 1 <= buffer_.size();
    for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      FolderReport report;
      report.watch = event->wd;
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        report.kind = FolderReport::Kind::kOverflow;
      } else if ((event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) != 0) {
        report.kind = FolderReport::Kind::kFolderGone;
      } else if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
        report.kind = FolderReport::Kind::kAdded;
      } else if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
        report.kind = FolderReport::Kind::kRemoved;
      }
      if (event->len > 0) report.name = event->name;  // padded with NULs
      reports->push_back(std::move(report));
    }
    if (tookAll) return true;
  }
}

void FolderWatch::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void FolderWatch::LetGoAfterFork() {
  // Closing the child's descriptor leaves the parent's queue and watches as they are.
  Reset();
}

bool ReportsEveryChange(int folderFd) {
  struct statfs info {};
  if (::fstatfs(folderFd, &info) != 0) return false;
  const auto type = static_cast<uint32_t>(info.f_type);
  for (uint32_t local : kLocalFileSystems) {
    if (type == local) return true;
  }
  return false;
}

}  // namespace mirelune::posix
