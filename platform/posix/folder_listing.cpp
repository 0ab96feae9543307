#include "platform/posix/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "host/win32_constants.h"
#include "platform/posix/file_object.h"
#include "platform/posix/folder_stamps.h"
#include "platform/posix/folder_watch.h"
#include "platform/posix/last_error.h"
#include "platform/posix/unique_dir.h"

namespace mirelune::posix {

namespace w = win32;

namespace {

// Bounds on what is kept: beyond them the least recently used listings go.
// A run touches a few hundred folders; these leave room for far more.
constexpr size_t kMaxListings = 4096;
constexpr size_t kMaxNames = 1 << 20;
// Folders read once and not watched, remembered so that the next reading
// of one of them starts its watch; forgotten wholesale beyond this many.
constexpr size_t kMaxReadOnce = 1 << 16;

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Folded(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) c = FoldAscii(c);
  return folded;
}

uint32_t CodeOfMissingFolder(int error) {
  return error == ENOENT || error == ENOTDIR ? w::kErrorPathNotFound : ErrorFromErrno(error);
}

struct FolderKey {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FolderKey&) const = default;
};

struct FolderKeyHash {
  size_t operator()(const FolderKey& key) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(key.inode) * 0x9E3779B97F4A7C15ull ^
                                 static_cast<uint64_t>(key.device));
  }
};

FolderKey KeyOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

struct Listing {
  // Names by their folded form; a folded form can have several spellings.
  std::unordered_map<std::string, std::vector<std::string>> spellings;
  size_t names = 0;
  FolderStamps stamps;
  int watch = -1;
  bool reportedSinceCheck = false;  // watched: a report came since `stamps` were taken
  bool settled = false;             // unwatched: equal stamps prove the folder unchanged
  uint64_t lastUse = 0;

  void Add(const std::string& name) {
    std::vector<std::string>& list = spellings[Folded(name)];
    if (std::find(list.begin(), list.end(), name) != list.end()) return;
    list.push_back(name);
    ++names;
  }
  void Remove(const std::string& name) {
    auto found = spellings.find(Folded(name));
    if (found == spellings.end()) return;
    std::vector<std::string>& list = found->second;
    auto spelling = std::find(list.begin(), list.end(), name);
    if (spelling == list.end()) return;
    list.erase(spelling);
    --names;
    if (list.empty()) spellings.erase(found);
  }
  // The name itself when it is there, else its first spelling in byte order.
  std::optional<std::string> Match(const std::string& name) const {
    auto found = spellings.find(Folded(name));
    if (found == spellings.end()) return std::nullopt;
    const std::vector<std::string>& list = found->second;
    if (std::find(list.begin(), list.end(), name) != list.end()) return name;
    return *std::min_element(list.begin(), list.end());
  }
};

class ListingCache {
 public:
  ListingCache() {
    pthread_atfork([] { Instance().mutex_.lock(); }, [] { Instance().mutex_.unlock(); },
                   [] { Instance().StartOverInChild(); });
  }

  static ListingCache& Instance() {
    // Never destroyed: other threads may still look names up while the process exits.
    static ListingCache* cache = new ListingCache;
    return *cache;
  }

  // Calls `use` with the folder's listing, as fresh as a reading of the
  // folder now would be.
  template <class Use>
  uint32_t WithListing(const std::string& folder, const struct stat* folderInfo, Use use) {
    struct stat info {};
    if (folderInfo != nullptr) {
      info = *folderInfo;
    } else if (::stat(folder.c_str(), &info) != 0) {
      return CodeOfMissingFolder(errno);
    }
    if (!S_ISDIR(info.st_mode)) return w::kErrorPathNotFound;

    std::lock_guard lock(mutex_);
    ApplyReports();
    const Listing* listing = nullptr;
    Listing unkept;
    auto kept = listings_.find(KeyOf(info));
    if (kept != listings_.end() && StillValid(kept->second, StampsOf(info))) {
      kept->second.lastUse = ++uses_;
      listing = &kept->second;
    } else if (uint32_t error = Read(folder, &listing, &unkept)) {
      return error;
    }
    use(*listing);
    return 0;
  }

  uint64_t Reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  bool Watching() {
    std::lock_guard lock(mutex_);
    return !byWatch_.empty();
  }
  void Forget() {
    std::lock_guard lock(mutex_);
    ForgetAll();
  }
  void UseReports(FolderReports when) {
    std::lock_guard lock(mutex_);
    ForgetAll();
    watchFrom_ = when;
  }

 private:
  bool StillValid(Listing& listing, const FolderStamps& now) {
    if (listing.watch < 0) return listing.settled && listing.stamps == now;
    // A change of stamps with no report is a change the reports missed.
    if (!(listing.stamps == now) && !listing.reportedSinceCheck) return false;
    listing.stamps = now;
    listing.reportedSinceCheck = false;
    return true;
  }

  // Reads the folder into a kept listing (*listing points to it), or into
  // `unkept` when it cannot be kept (too large, or replaced while read).
  uint32_t Read(const std::string& folder, const Listing** listing, Listing* unkept) {
    ++reads_;
    const int64_t readStart = StampClockNow();
    UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.Valid()) return CodeOfMissingFolder(errno);
    struct stat info {};
    if (::fstat(folderFd.Get(), &info) != 0) return ErrorFromErrno(errno);
    const FolderKey key = KeyOf(info);

    // A folder is watched from its second reading on. Ending a process that
    // holds an inotify watch waits for the kernel to retire it (about 10 ms
    // here, more than a small run costs), while a folder read once is
    // answered as well by its stamps; a folder that changes under a run's
    // lookups (the one its C rows create files in) is read a second time
    // and watched from then on.
    const bool readBefore = !readOnce_.insert(key).second;
    if (readOnce_.size() > kMaxReadOnce) readOnce_.clear();
    const bool watchNow = watchFrom_ == FolderReports::kFromFirstReading ||
                          (watchFrom_ == FolderReports::kFromSecondReading && readBefore);

    // The watch comes first, so that any change after it is reported even
    // if the reading below has already passed its place.
    int watch = -1;
    bool keep = true;
    if (watchNow && ReportsEveryChange(folderFd.Get())) {
      watch = watch_.Add(folder);
      struct stat watched {};
      if (watch >= 0 && (::stat(folder.c_str(), &watched) != 0 || !(KeyOf(watched) == key))) {
        // The path led to another folder by the time the watch was set:
        // answer from this reading, and end the watch unless it is a kept
        // listing's.
        if (byWatch_.find(watch) == byWatch_.end()) watch_.Remove(watch);
        keep = false;
        watch = -1;
      } else if (watch >= 0) {
        info = watched;
      }
    }

    Listing fresh;
    fresh.stamps = StampsOf(info);
    fresh.watch = watch;
    fresh.settled = watch < 0 && NoLaterChangeCanMatch(fresh.stamps, readStart);
    int fd = folderFd.Release();
    UniqueDir directory(fdopendir(fd));
    if (!directory) {
      int error = errno;
      ::close(fd);
      return ErrorFromErrno(error);
    }
    if (uint32_t error = ReadNames(directory.get(), &fresh)) return error;

    if (!keep || fresh.names > kMaxNames) {
      *unkept = std::move(fresh);
      *listing = unkept;
      return 0;
    }
    auto previous = listings_.find(key);
    if (previous != listings_.end()) Drop(previous, previous->second.watch != watch);
    if (watch >= 0) {
      // The same watch for another key: that folder's inode was reused.
      auto other = byWatch_.find(watch);
      if (other != byWatch_.end()) {
        auto stale = listings_.find(other->second);
        if (stale != listings_.end()) Drop(stale, false);
      }
    }
    MakeRoom(fresh.names);
    fresh.lastUse = ++uses_;
    keptNames_ += fresh.names;
    listings_.emplace(key, std::move(fresh));
    if (watch >= 0) byWatch_[watch] = key;

    // What changed while the folder was read.
    ApplyReports();
    auto applied = listings_.find(key);
    if (applied != listings_.end()) {
      *listing = &applied->second;
      return 0;
    }
    // The folder went away or reports were lost meanwhile: answer from a
    // plain reading, as fresh as any.
    return ReadUnkept(folder, listing, unkept);
  }

  uint32_t ReadUnkept(const std::string& folder, const Listing** listing, Listing* unkept) {
    UniqueDir directory(opendir(folder.c_str()));
    if (!directory) return CodeOfMissingFolder(errno);
    *unkept = Listing();
    if (uint32_t error = ReadNames(directory.get(), unkept)) return error;
    *listing = unkept;
    return 0;
  }

  static uint32_t ReadNames(DIR* directory, Listing* listing) {
    errno = 0;
    while (struct dirent* entry = readdir(directory)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") listing->Add(name);
    }
    return errno != 0 ? ErrorFromErrno(errno) : 0;
  }

  void ApplyReports() {
    if (!watch_.Active()) return;
    reports_.clear();
    if (!watch_.Drain(&reports_)) {
      ForgetAll();
      return;
    }
    for (const FolderReport& report : reports_) {
      if (report.kind == FolderReport::Kind::kOverflow) {
        ForgetAll();
        return;
      }
      auto owner = byWatch_.find(report.watch);
      if (owner == byWatch_.end()) continue;
      auto kept = listings_.find(owner->second);
      if (kept == listings_.end()) continue;
      Listing& listing = kept->second;
      switch (report.kind) {
        case FolderReport::Kind::kAdded:
          keptNames_ -= listing.names;
          listing.Add(report.name);
          keptNames_ += listing.names;
          break;
        case FolderReport::Kind::kRemoved:
          keptNames_ -= listing.names;
          listing.Remove(report.name);
          keptNames_ += listing.names;
          break;
        case FolderReport::Kind::kFolderGone:
          Drop(kept, true);
          continue;
        default:
          break;
      }
      listing.reportedSinceCheck = true;
    }
  }

  void Drop(std::unordered_map<FolderKey, Listing, FolderKeyHash>::iterator kept, bool endWatch) {
    Listing& listing = kept->second;
    if (listing.watch >= 0) {
      auto owner = byWatch_.find(listing.watch);
      if (owner != byWatch_.end() && owner->second == kept->first) byWatch_.erase(owner);
      if (endWatch) watch_.Remove(listing.watch);
    }
    keptNames_ -= listing.names;
    listings_.erase(kept);
  }

  // Drops the least recently used listings until `names` more fit.
  void MakeRoom(size_t names) {
    while (!listings_.empty() && (listings_.size() >= kMaxListings || keptNames_ + names > kMaxNames)) {
      auto oldest = listings_.begin();
      for (auto it = listings_.begin(); it != listings_.end(); ++it) {
        if (it->second.lastUse < oldest->second.lastUse) oldest = it;
      }
      Drop(oldest, true);
    }
  }

  void ForgetAll() {
    watch_.Reset();
    listings_.clear();
    byWatch_.clear();
    readOnce_.clear();
    keptNames_ = 0;
  }

  // The child of a fork() shares the parent's report queue: it must never
  // read from it, and its listings would go stale without it.
  void StartOverInChild() {
    watch_.LetGoAfterFork();
    listings_.clear();
    byWatch_.clear();
    readOnce_.clear();
    keptNames_ = 0;
    mutex_.unlock();
  }

  std::mutex mutex_;
  FolderWatch watch_;
  FolderReports watchFrom_ = FolderReports::kFromSecondReading;
  std::unordered_map<FolderKey, Listing, FolderKeyHash> listings_;
  std::unordered_map<int, FolderKey> byWatch_;
  std::unordered_set<FolderKey, FolderKeyHash> readOnce_;
  std::vector<FolderReport> reports_;
  size_t keptNames_ = 0;
  uint64_t uses_ = 0;
  uint64_t reads_ = 0;
};

}  // namespace

uint32_t FindNameIgnoringCase(const std::string& folder, const struct stat* folderInfo, const std::string& name,
                              std::optional<std::string>* found) {
  found->reset();
  return ListingCache::Instance().WithListing(folder, folderInfo,
                                              [&](const Listing& listing) { *found = listing.Match(name); });
}

uint32_t ListFolderNames(const std::string& folder, std::vector<std::string>* names) {
  names->clear();
  return ListingCache::Instance().WithListing(folder, nullptr, [&](const Listing& listing) {
    names->reserve(listing.names);
    for (const auto& [folded, spellings] : listing.spellings) {
      names->insert(names->end(), spellings.begin(), spellings.end());
    }
  });
}

uint64_t FolderReadCount() { return ListingCache::Instance().Reads(); }
bool WatchingAnyFolder() { return ListingCache::Instance().Watching(); }
void ForgetFolderListings() { ListingCache::Instance().Forget(); }
void UseFolderReports(FolderReports when) { ListingCache::Instance().UseReports(when); }

}  // namespace mirelune::posix
