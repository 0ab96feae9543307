/*
 * Runs file calls against a live in-memory host and records beside it what a power cut could leave
 * on the disk. Each changing call first passes Alive, then acts on live_, and then notes new
 * versions of the names, lengths and blocks it touched. Names map to inodes, so content history
 * belongs to the file and not to its path. Flushes copy live state into the durable maps and drop
 * the matching history. SurvivingFiles builds one possible disk from the durable maps plus one
 * chosen version of each pending item.
 */
#include "tests/support/crash_state_host.h"

#include <algorithm>

#include "host/win32_constants.h"

namespace mirelune::testing {

namespace w = win32;

namespace {

constexpr uint32_t kErrorNotReady = 21;  // ERROR_NOT_READY: the device is gone

}  // namespace

// Seed files get the same inode in the live and durable maps and no cached versions, so nothing is
// pending at the start. They are put into live_ directly and do not count as changes. blockSize
// must not be zero, since NoteContent divides by it.
CrashStateHost::CrashStateHost(const Files& files, uint32_t blockSize) : blockSize_(blockSize) {
  for (const auto& [path, bytes] : files) {
    live_.File(path) = bytes;
    const Inode inode = nextInode_++;
    names_[path] = inode;
    durableNames_[path] = inode;
    durableBytes_[inode] = bytes;
  }
}

CrashStateHost::Files CrashStateHost::LiveFiles() const {
  Files files;
  for (const std::string& path : live_.Paths()) files[path] = LiveBytes(path);
  return files;
}

// Gives an empty string for a path that does not exist. Existence is tested first because File is
// also how the constructor creates files, and a look must not add one. The cast is needed since
// File hands out a writable reference.
std::string CrashStateHost::LiveBytes(const std::string& path) const {
  auto& live = const_cast<fuzzing::MemoryHost&>(live_);
  return live.Exists(path) ? live.File(path) : std::string();
}

// Changes are counted before they are tried, so one that live_ then refuses still counts. After
// CutPowerAfter(2), two changes go through, and from then on reads fail too, because changes_ has
// reached 2. A negative cutAfter_ means no cut.
bool CrashStateHost::Alive(bool changes) {
  if (cutAfter_ >= 0 && changes_ >= cutAfter_) {
    live_.SetLastError(kErrorNotReady);
    return false;
  }
  if (changes) ++changes_;
  return true;
}

// A path that is already live keeps its inode, so overwriting a file extends its history instead
// of starting a new one.
CrashStateHost::Inode CrashStateHost::InodeFor(const std::string& path) {
  auto found = names_.find(path);
  if (found != names_.end()) return found->second;
  const Inode inode = nextInode_++;
  NoteName(path, inode);
  return inode;
}

// The first note for a path puts the disk's state in front, with nullopt standing for "no such
// name". A file created as inode 3 and then deleted has the versions {nullopt, 3, nullopt}. names_
// follows the newest version.
void CrashStateHost::NoteName(const std::string& path, std::optional<Inode> inode) {
  auto& versions = nameVersions_[path];
  if (versions.empty()) {
    auto durable = durableNames_.find(path);
    versions.push_back(durable == durableNames_.end() ? std::nullopt : std::optional<Inode>(durable->second));
  }
  versions.push_back(inode);
  if (inode) {
    names_[path] = *inode;
  } else {
    names_.erase(path);
  }
}

// Call this after the live change, since it reads the new bytes from live_, and after InodeFor for
// a new file, since names_.at throws on an unknown path.
void CrashStateHost::NoteContent(const std::string& path, uint64_t from, uint64_t to) {
  const Inode inode = names_.at(path);
  const std::string bytes = LiveBytes(path);
  auto durable = durableBytes_.find(inode);
  const std::string empty;
  const std::string& disk = durable == durableBytes_.end() ? empty : durable->second;
  auto& lengths = lengthVersions_[inode];
  if (lengths.empty()) lengths.push_back(disk.size());
  // Only a different length adds a version, so an overwrite in place leaves the length with a
  // single choice.
  if (lengths.back() != bytes.size()) lengths.push_back(bytes.size());
  // Starts at the block that holds `from`. With 512-byte blocks, the range 700 to 1100 touches
  // blocks 1 and 2.
  for (uint64_t block = from / blockSize_; block * blockSize_ < to; ++block) {
    auto& versions = blockVersions_[{inode, block}];
    const uint64_t at = block * blockSize_;
    if (versions.empty()) versions.push_back(at < disk.size() ? disk.substr(at, blockSize_) : std::string());
    // A block now past the end of the file is noted as empty, which is how a truncation shows up
    // in the block history.
    versions.push_back(at < bytes.size() ? bytes.substr(at, blockSize_) : std::string());
  }
}

// Dropping the old versions is what makes a flush a barrier: afterwards SurvivingFiles has nothing
// older to choose for this inode. The bytes are found through a live name that maps to the inode.
void CrashStateHost::MakeDurable(Inode inode) {
  std::string bytes;
  for (const auto& [path, known] : names_) {
    if (known == inode) bytes = LiveBytes(path);
  }
  durableBytes_[inode] = bytes;
  lengthVersions_.erase(inode);
  for (auto block = blockVersions_.begin(); block != blockVersions_.end();) {
    block = block->first.first == inode ? blockVersions_.erase(block) : std::next(block);
  }
}

// A path without a live name is a deletion reaching the disk. Otherwise the content goes along
// with the name, so the name cannot survive without its bytes.
void CrashStateHost::MakeNameDurable(const std::string& path) {
  auto live = names_.find(path);
  if (live == names_.end()) {
    durableNames_.erase(path);
  } else {
    durableNames_[path] = live->second;
    MakeDurable(live->second);
  }
  nameVersions_.erase(path);
}

HostHandle CrashStateHost::CreateFileA(const char* path, uint32_t desiredAccess, uint32_t shareMode,
                                       uint32_t creationDisposition, uint32_t flagsAndAttributes) {
  const bool existed = live_.Exists(path);
  const bool creates = !existed && (creationDisposition == w::kCreateAlways || creationDisposition == w::kOpenAlways ||
                                    creationDisposition == w::kCreateNew);
  const bool truncates = existed && creationDisposition == w::kCreateAlways;
  if (!Alive(creates || truncates)) return InvalidHandle();
  // The old size has to be taken before the open, because kCreateAlways empties the file.
  const uint64_t before = existed ? LiveBytes(path).size() : 0;
  HostHandle handle = live_.CreateFileA(path, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
  if (handle == InvalidHandle()) return handle;
  handles_[reinterpret_cast<uintptr_t>(handle)] = path;
  // The name comes first, as NoteContent looks up its inode. Truncating 1000 bytes then notes
  // blocks 0 and 1 as empty, while a new file notes only its length of 0.
  if (creates) InodeFor(path);
  if (creates || truncates) NoteContent(path, 0, before);
  return handle;
}

bool CrashStateHost::ReadFile(HostHandle file, void* buffer, uint32_t count, uint32_t* bytesRead) {
  if (!Alive(false)) return false;
  return live_.ReadFile(file, buffer, count, bytesRead);
}

bool CrashStateHost::WriteFile(HostHandle file, const void* buffer, uint32_t count, uint32_t* bytesWritten) {
  if (!Alive(true)) return false;
  int32_t high = 0;
  // Moving by 0 from the current position asks where the write will land. This must happen before
  // the write, which advances the position.
  const uint32_t low = live_.SetFilePointer(file, 0, &high, w::kFileCurrent);
  // The high half goes through uint32_t so that a negative value is not sign-extended into the
  // upper bits.
  const uint64_t at = (uint64_t(uint32_t(high)) << 32) | low;
  const bool ok = live_.WriteFile(file, buffer, count, bytesWritten);
  auto path = handles_.find(reinterpret_cast<uintptr_t>(file));
  if (ok && path != handles_.end()) NoteContent(path->second, at, at + count);
  return ok;
}

uint32_t CrashStateHost::SetFilePointer(HostHandle file, int32_t distanceLow, int32_t* distanceHigh,
                                        uint32_t moveMethod) {
  if (!Alive(false)) return w::kInvalidSetFilePointer;
  return live_.SetFilePointer(file, distanceLow, distanceHigh, moveMethod);
}

uint32_t CrashStateHost::GetFileSize(HostHandle file, uint32_t* sizeHigh) {
  if (!Alive(false)) return w::kInvalidFileSize;
  return live_.GetFileSize(file, sizeHigh);
}

bool CrashStateHost::SetEndOfFile(HostHandle file) {
  if (!Alive(true)) return false;
  auto path = handles_.find(reinterpret_cast<uintptr_t>(file));
  const uint64_t before = path != handles_.end() ? LiveBytes(path->second).size() : 0;
  const bool ok = live_.SetEndOfFile(file);
  if (ok && path != handles_.end()) {
    const uint64_t after = LiveBytes(path->second).size();
    // Only the bytes between the two lengths change. Cutting 1500 bytes to 600 with 512-byte
    // blocks notes block 1, now 88 bytes long, and block 2, now empty.
    NoteContent(path->second, std::min(before, after), std::max(before, after));
  }
  return ok;
}

bool CrashStateHost::FlushFileBuffers(HostHandle file) {
  if (!Alive(true)) return false;
  if (!live_.FlushFileBuffers(file)) return false;
  auto path = handles_.find(reinterpret_cast<uintptr_t>(file));
  // Only content becomes durable here. The name of a new file stays pending, so the flushed file
  // can still be missing after a cut.
  if (path != handles_.end()) MakeDurable(names_.at(path->second));
  return true;
}

bool CrashStateHost::WriteDurably(const char* path, uint32_t creationDisposition, const void* bytes, uint32_t count) {
  if (!Alive(true)) return false;
  if (!live_.WriteDurably(path, creationDisposition, bytes, count)) return false;
  // Without an inode, MakeNameDurable would find no live name and record the file as deleted.
  if (names_.count(path) == 0) InodeFor(path);
  MakeNameDurable(path);
  return true;
}

// The whole list counts as one change, so a cut falls before or after all of it. A listed path
// that is no longer live has its deletion made durable.
bool CrashStateHost::FlushToDisk(const std::vector<std::string>& paths, size_t* failedPath) {
  if (!Alive(true)) {
    if (failedPath != nullptr) *failedPath = 0;
    return false;
  }
  for (const std::string& path : paths) MakeNameDurable(path);
  return true;
}

// Not subject to the power cut, so handles can still be released after it. Closing flushes
// nothing, and cached versions stay pending.
bool CrashStateHost::CloseHandle(HostHandle handle) {
  handles_.erase(reinterpret_cast<uintptr_t>(handle));
  return live_.CloseHandle(handle);
}

bool CrashStateHost::CopyFileA(const char* existingPath, const char* newPath, bool failIfExists) {
  if (!Alive(true)) return false;
  const uint64_t before = LiveBytes(newPath).size();
  if (!live_.CopyFileA(existingPath, newPath, failIfExists)) return false;
  InodeFor(newPath);
  // The range covers the longer of the old and new contents. If 600 bytes replace 2000, the blocks
  // past the new end must be noted as empty.
  NoteContent(newPath, 0, std::max<uint64_t>(before, LiveBytes(newPath).size()));
  return true;
}

// Counts as a change, but directories are not tracked as pending items and do not appear in
// SurvivingFiles.
bool CrashStateHost::CreateDirectoryA(const char* path) {
  if (!Alive(true)) return false;
  return live_.CreateDirectoryA(path);
}

bool CrashStateHost::DeleteFileA(const char* path) {
  if (!Alive(true)) return false;
  if (!live_.DeleteFileA(path)) return false;
  // Only the name is noted. The content history stays, because the old name may survive the cut
  // and then needs its bytes.
  NoteName(path, std::nullopt);
  return true;
}

bool CrashStateHost::RemoveDirectoryA(const char* path) {
  if (!Alive(true)) return false;
  return live_.RemoveDirectoryA(path);
}

bool CrashStateHost::MoveFileExA(const char* existingPath, const char* newPath, uint32_t flags) {
  if (!Alive(true)) return false;
  auto moved = names_.find(existingPath);
  const std::optional<Inode> inode = moved == names_.end() ? std::nullopt : std::optional<Inode>(moved->second);
  if (!live_.MoveFileExA(existingPath, newPath, flags)) return false;
  // Noting a move onto itself would add a version without the name, and a cut could then lose a
  // file that never moved.
  if (std::string(existingPath) == newPath) return true;
  // The two names are separate items, so a cut can leave the file under both, either or neither.
  // The inode was copied out above because this call erases the old entry.
  NoteName(existingPath, std::nullopt);
  NoteName(newPath, inode);
  return true;
}

HostHandle CrashStateHost::FindFirstFileA(const char* pattern, FindData* data) {
  if (!Alive(false)) return InvalidHandle();
  return live_.FindFirstFileA(pattern, data);
}

bool CrashStateHost::FindNextFileA(HostHandle search, FindData* data) {
  if (!Alive(false)) return false;
  return live_.FindNextFileA(search, data);
}

bool CrashStateHost::FindClose(HostHandle search) { return live_.FindClose(search); }

size_t CrashStateHost::PendingItems() const {
  return nameVersions_.size() + lengthVersions_.size() + blockVersions_.size();
}

// Items are numbered names first, then lengths, then blocks, the order in which SurvivingFiles
// calls choose. With 2 names and 1 length pending, item 3 is the first block. The item must be
// below PendingItems().
size_t CrashStateHost::VersionsOf(size_t item) const {
  if (item < nameVersions_.size()) return std::next(nameVersions_.begin(), long(item))->second.size();
  item -= nameVersions_.size();
  if (item < lengthVersions_.size()) return std::next(lengthVersions_.begin(), long(item))->second.size();
  item -= lengthVersions_.size();
  return std::next(blockVersions_.begin(), long(item))->second.size();
}

// Changes no state, so one run can be asked for many different outcomes. choose is called once per
// pending item, and an answer past the last version is taken as the newest.
CrashStateHost::Files CrashStateHost::SurvivingFiles(
    const std::function<size_t(size_t item, size_t versions)>& choose) const {
  size_t item = 0;
  std::map<std::string, Inode> names = durableNames_;
  for (const auto& [path, versions] : nameVersions_) {
    const std::optional<Inode> chosen = versions[std::min(choose(item++, versions.size()), versions.size() - 1)];
    if (chosen) {
      names[path] = *chosen;
    } else {
      names.erase(path);
    }
  }
  std::map<Inode, uint64_t> lengths;
  for (const auto& [inode, versions] : lengthVersions_) {
    lengths[inode] = versions[std::min(choose(item++, versions.size()), versions.size() - 1)];
  }
  std::map<std::pair<Inode, uint64_t>, const std::string*> blocks;
  for (const auto& [key, versions] : blockVersions_) {
    blocks[key] = &versions[std::min(choose(item++, versions.size()), versions.size() - 1)];
  }
  Files files;
  for (const auto& [path, inode] : names) {
    auto durable = durableBytes_.find(inode);
    std::string bytes = durable == durableBytes_.end() ? std::string() : durable->second;
    auto length = lengths.find(inode);
    // Bytes beyond what the disk held read as zeros until a block lands.
    bytes.resize(length == lengths.end() ? bytes.size() : length->second, '\0');
    // Keys sort by inode first, so one file's blocks lie together. With 4-byte blocks, "abcdef"
    // grown to "abcdefgh" has lengths {6, 8} and block 1 as {"ef", "efgh"}. Length 8 with the old
    // block gives "abcdef" and two zeros; length 6 with the new block gives "abcdef".
    for (auto block = blocks.lower_bound({inode, 0}); block != blocks.end() && block->first.first == inode; ++block) {
      const uint64_t at = block->first.second * blockSize_;
      if (at >= bytes.size()) continue;
      const std::string& version = *block->second;
      const uint64_t count = std::min<uint64_t>(version.size(), bytes.size() - at);
      bytes.replace(at, count, version, 0, count);
      // A block that was shorter in this version ended the file there: what
      // follows within the block was never written in it.
      const uint64_t rest = std::min<uint64_t>(blockSize_, bytes.size() - at);
      if (count < rest) std::fill(bytes.begin() + long(at + count), bytes.begin() + long(at + rest), '\0');
    }
    files[path] = std::move(bytes);
  }
  return files;
}

}  // namespace mirelune::testing
