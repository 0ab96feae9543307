#pragma once
// The names in a folder, for lookups without regard to the case of ASCII
// letters and for wildcard searches. Reading a whole folder for every name
// that is not spelled as on disk made a run quadratic in the size of its
// folders (every file a C row creates is first looked up and then created,
// each time in a folder that has grown by one), so each folder's listing is
// read once and kept:
//
// - kept per folder identity (device and inode), so a folder renamed,
//   replaced or reached by another path is never confused with another;
// - on file systems whose every change passes through this kernel, from the
//   folder's second reading on (a watch costs the process's end about 10 ms,
//   so a folder read once is not watched), brought up to date by inotify
//   reports of every entry created, deleted or renamed, whoever made the
//   change (the host's own creates and deletes included), and checked
//   against the folder's change stamps for a change that came without a
//   report;
// - elsewhere (network and user-space file systems, or no inotify), and
//   before its second reading, valid
//   while the folder's modification and change times stay as they were when
//   it was read, and only once those times lie far enough in the past that
//   no later change could carry the same times: a folder changed within the
//   file system's time step is read again at its next lookup rather than
//   trusted.
//
// A lookup is thus linear over a run, each folder read once per change that
// its reports cannot describe. Safe to call from any thread.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirelune::posix {

// `name` itself when `folder` holds it, else the first name (in byte order)
// in `folder` that equals it without regard to ASCII case, or nothing. `folderInfo` is the folder's stat when
// the caller has just taken it (saves a call), else null. 0 or a Win32 code:
// ERROR_PATH_NOT_FOUND when the folder is missing or not a folder.
uint32_t FindNameIgnoringCase(const std::string& folder, const struct stat* folderInfo, const std::string& name,
                              std::optional<std::string>* found);

// Every name in `folder` (without "." and ".."), in no particular order.
uint32_t ListFolderNames(const std::string& folder, std::vector<std::string>* names);

// For tests and benchmarks: how many times a folder was read, forgetting
// every listing, and when folders are watched (turning the reports off
// exercises the stamps alone).
enum class FolderReports { kFromSecondReading, kFromFirstReading, kNever };
uint64_t FolderReadCount();
void ForgetFolderListings();
void UseFolderReports(FolderReports when);
bool WatchingAnyFolder();

}  // namespace mirelune::posix
