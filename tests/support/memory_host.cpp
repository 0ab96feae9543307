/*
 * Emulates a small file system in maps: files_ holds bytes by path, while open_ and searches_ hold
 * the state behind each handle. CreateFileA records a path, a position and write permission; the
 * other handle calls look these up through Find and then reach the bytes by path, so handles on
 * one path share content but not position. That link holds because delete and rename refuse a path
 * that is open. Calls that fail here set lastError_ first. Nothing is locked, so threads must not
 * share a host without their own locking.
 */
#include "tests/support/memory_host.h"

#include <algorithm>
#include <cstring>

#include "host/win32_constants.h"

namespace mirelune::fuzzing {

namespace w = win32;

// A file in memory may grow to this size; beyond it a write reports a full
// disk, so that a fuzzed offset cannot make the harness allocate gigabytes.
constexpr uint64_t kLargestFile = 16 << 20;

bool MemoryHost::Unsupported() {
  lastError_ = w::kErrorNotSupported;
  return false;
}

// The pointer leads into open_ and stays valid until that handle is closed, since a std::map does
// not move its elements. Search handles live in searches_, so they are not found here.
MemoryHost::OpenFile* MemoryHost::Find(HostHandle handle) {
  auto found = open_.find(reinterpret_cast<uintptr_t>(handle));
  return found != open_.end() ? &found->second : nullptr;
}

// Share mode and flags are ignored, so one path can be open through several handles at once.
HostHandle MemoryHost::CreateFileA(const char* path, uint32_t desiredAccess, uint32_t, uint32_t creationDisposition,
                                   uint32_t) {
  auto file = files_.find(path);
  if (file == files_.end()) {
    if (creationDisposition != w::kOpenAlways && creationDisposition != w::kCreateAlways &&
        creationDisposition != w::kCreateNew) {
      lastError_ = w::kErrorFileNotFound;
      return InvalidHandle();
    }
    // Indexing the map creates the empty file; the handle below stores just the path and relies on
    // this entry.
    files_[path];
  } else if (creationDisposition == w::kCreateNew) {
    lastError_ = w::kErrorFileExists;
    return InvalidHandle();
  } else if (creationDisposition == w::kOpenAlways || creationDisposition == w::kCreateAlways) {
    if (creationDisposition == w::kCreateAlways) file->second.clear();
    lastError_ = w::kErrorAlreadyExists;  // as Windows reports an existing file
  }
  // Files and searches draw from one counter, so a file handle and a search handle never have the
  // same number.
  uintptr_t handle = nextHandle_++;
  open_[handle] = {path, 0, (desiredAccess & w::kGenericWrite) != 0};
  return reinterpret_cast<HostHandle>(handle);
}

bool MemoryHost::ReadFile(HostHandle handle, void* buffer, uint32_t count, uint32_t* bytesRead) {
  OpenFile* file = Find(handle);
  if (file == nullptr) {
    lastError_ = w::kErrorInvalidHandle;
    return false;
  }
  const std::string& bytes = files_[file->path];
  // A position past the end must give 0 here, because the unsigned subtraction would wrap. With 10
  // bytes and position 12, the read succeeds with 0 bytes, which is how callers see the end of the
  // file.
  uint64_t available = file->position < bytes.size() ? bytes.size() - file->position : 0;
  uint32_t done = static_cast<uint32_t>(std::min<uint64_t>(count, available));
  if (done > 0) memcpy(buffer, bytes.data() + file->position, done);
  file->position += done;
  if (bytesRead != nullptr) *bytesRead = done;
  return true;
}

bool MemoryHost::WriteFile(HostHandle handle, const void* buffer, uint32_t count, uint32_t* bytesWritten) {
  // Cleared before any check, so each failure below reports 0 bytes written.
  if (bytesWritten != nullptr) *bytesWritten = 0;
  OpenFile* file = Find(handle);
  if (file == nullptr) {
    lastError_ = w::kErrorInvalidHandle;
    return false;
  }
  if (!file->write) {
    lastError_ = w::kErrorAccessDenied;
    return false;
  }
  // Checked before the resize, so a refused write leaves both file and position as they were. At
  // position 16777210, 6 bytes just fit and 7 are refused.
  if (file->position + count > kLargestFile) {
    lastError_ = w::kErrorDiskFull;
    return false;
  }
  std::string& bytes = files_[file->path];
  // Fills the gap left by a seek past the end. With 4 bytes in the file, position 10 and count 3,
  // the size becomes 13 and bytes 4 to 9 are zero.
  if (bytes.size() < file->position + count) bytes.resize(file->position + count, '\0');
  memcpy(bytes.data() + file->position, buffer, count);
  file->position += count;
  if (bytesWritten != nullptr) *bytesWritten = count;
  return true;
}

uint32_t MemoryHost::SetFilePointer(HostHandle handle, int32_t distanceLow, int32_t* distanceHigh,
                                    uint32_t moveMethod) {
  OpenFile* file = Find(handle);
  if (file == nullptr) {
    lastError_ = w::kErrorInvalidHandle;
    return w::kInvalidSetFilePointer;
  }
  // With a high part, the two halves form one signed 64-bit distance: high -1 and low -4 give -4.
  // The cast of the low half to uint32_t stops its sign bits from overwriting the high half.
  // Without a high part, the low half alone is signed.
  int64_t distance = distanceHigh != nullptr
                         ? static_cast<int64_t>((uint64_t(uint32_t(*distanceHigh)) << 32) | uint32_t(distanceLow))
                         : distanceLow;
  // A method that is neither begin nor current counts from the end of the file.
  int64_t base = moveMethod == w::kFileBegin     ? 0
                 : moveMethod == w::kFileCurrent ? static_cast<int64_t>(file->position)
                                                 : static_cast<int64_t>(files_[file->path].size());
  // Distances come from 32-bit fields and file sizes are small: no overflow.
  int64_t target = base + distance;
  // The position is not touched on this path, so a failed seek leaves the handle usable where it
  // was.
  if (target < 0) {
    lastError_ = w::kErrorNegativeSeek;
    return w::kInvalidSetFilePointer;
  }
  // May lie past the end; the file itself grows only on a later WriteFile or SetEndOfFile.
  file->position = static_cast<uint64_t>(target);
  if (distanceHigh != nullptr) *distanceHigh = static_cast<int32_t>(file->position >> 32);
  return static_cast<uint32_t>(file->position);
}

uint32_t MemoryHost::GetFileSize(HostHandle handle, uint32_t* sizeHigh) {
  OpenFile* file = Find(handle);
  if (file == nullptr) {
    lastError_ = w::kErrorInvalidHandle;
    return w::kInvalidFileSize;
  }
  uint64_t size = files_[file->path].size();
  if (sizeHigh != nullptr) *sizeHigh = static_cast<uint32_t>(size >> 32);
  return static_cast<uint32_t>(size);
}

bool MemoryHost::SetEndOfFile(HostHandle handle) {
  OpenFile* file = Find(handle);
  // A position beyond the size limit is refused here too, with the access-denied code, so that a
  // far seek cannot force a huge resize.
  if (file == nullptr || !file->write || file->position > kLargestFile) {
    lastError_ = file == nullptr ? w::kErrorInvalidHandle : w::kErrorAccessDenied;
    return false;
  }
  files_[file->path].resize(file->position, '\0');
  return true;
}

bool MemoryHost::GetFileIdentity(HostHandle handle, FileIdentity* identity) {
  OpenFile* file = Find(handle);
  if (file == nullptr) {
    lastError_ = w::kErrorInvalidHandle;
    return false;
  }
  // emplace keeps an existing entry, so a path has the same number on every call. The first path
  // asked about gets 1, the next new one 2; entries are not removed, so numbers are not reused.
  auto known = identities_.emplace(file->path, identities_.size() + 1).first;
  *identity = FileIdentity{1, known->second};
  return true;
}

bool MemoryHost::FlushFileBuffers(HostHandle handle) {
  OpenFile* file = Find(handle);
  // There is nothing to flush, but the handle is still checked and must have been opened for
  // writing.
  if (file == nullptr || !file->write) {
    lastError_ = file == nullptr ? w::kErrorInvalidHandle : w::kErrorAccessDenied;
    return false;
  }
  return true;
}

bool MemoryHost::IsOpen(const std::string& path) const {
  return std::any_of(open_.begin(), open_.end(), [&](const auto& entry) { return entry.second.path == path; });
}

bool MemoryHost::DeleteFileA(const char* path) {
  if (files_.count(path) == 0) {
    lastError_ = w::kErrorFileNotFound;
    return false;
  }
  if (IsOpen(path)) {
    lastError_ = w::kErrorSharingViolation;
    return false;
  }
  files_.erase(path);
  return true;
}

// The checks run in a fixed order that decides which error is reported: missing source, then
// existing target without the replace flag, then either path open.
bool MemoryHost::MoveFileExA(const char* existingPath, const char* newPath, uint32_t flags) {
  if (files_.count(existingPath) == 0) {
    lastError_ = w::kErrorFileNotFound;
    return false;
  }
  if (files_.count(newPath) != 0 && (flags & w::kMoveFileReplaceExisting) == 0) {
    lastError_ = w::kErrorAlreadyExists;
    return false;
  }
  if (IsOpen(existingPath) || IsOpen(newPath)) {
    lastError_ = w::kErrorSharingViolation;
    return false;
  }
  // Moving a file onto itself must stop here, or the erase below would delete it. This is reached
  // only with the replace flag, since the target exists.
  if (std::string(existingPath) == newPath) return true;
  files_[newPath] = std::move(files_[existingPath]);
  files_.erase(existingPath);
  return true;
}

bool MemoryHost::CloseHandle(HostHandle handle) {
  if (open_.erase(reinterpret_cast<uintptr_t>(handle)) == 0) {
    lastError_ = w::kErrorInvalidHandle;
    return false;
  }
  return true;
}

}  // namespace mirelune::fuzzing

namespace mirelune::fuzzing {

namespace {

size_t LastSeparator(const std::string& path) { return path.find_last_of("\\/"); }

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// * matches any run of bytes, ? any one byte; ASCII letters in either case.
bool MatchesPattern(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
  // The star either matches nothing and is dropped, or takes one byte of the name and stays. For
  // "*.DAT" and "a.dat" it takes "a", then the rest matches with case folded. Testing it before
  // the empty-name check lets a trailing star match an empty rest.
  if (*pattern == '*') return MatchesPattern(pattern + 1, name) || (*name != '\0' && MatchesPattern(pattern, name + 1));
  if (*name == '\0') return false;
  if (*pattern != '?' && FoldAscii(*pattern) != FoldAscii(*name)) return false;
  return MatchesPattern(pattern + 1, name + 1);
}

}  // namespace

// Appends rather than replaces: "cd" written to a file holding "ab" gives "abcd". Create-new
// demands that the file is absent; every other disposition demands that it exists.
bool MemoryHost::WriteDurably(const char* path, uint32_t creationDisposition, const void* bytes, uint32_t count) {
  const bool exists = files_.count(path) != 0;
  if (creationDisposition == w::kCreateNew && exists) {
    lastError_ = w::kErrorFileExists;
    return false;
  }
  if (creationDisposition != w::kCreateNew && !exists) {
    lastError_ = w::kErrorFileNotFound;
    return false;
  }
  if (IsOpen(path)) {
    lastError_ = w::kErrorSharingViolation;
    return false;
  }
  files_[path].append(static_cast<const char*>(bytes), count);
  lastError_ = w::kErrorSuccess;
  return true;
}

bool MemoryHost::CopyFileA(const char* existingPath, const char* newPath, bool failIfExists) {
  auto from = files_.find(existingPath);
  if (from == files_.end()) {
    lastError_ = w::kErrorFileNotFound;
    return false;
  }
  if (files_.count(newPath) != 0 && failIfExists) {
    lastError_ = w::kErrorFileExists;
    return false;
  }
  // Only the target must be closed; an open source can be copied.
  if (IsOpen(newPath)) {
    lastError_ = w::kErrorSharingViolation;
    return false;
  }
  files_[newPath] = from->second;
  return true;
}

bool MemoryHost::CreateDirectoryA(const char* path) {
  if (folders_.count(path) != 0 || files_.count(path) != 0) {
    lastError_ = w::kErrorAlreadyExists;
    return false;
  }
  folders_.insert(path);
  return true;
}

bool MemoryHost::RemoveDirectoryA(const char* path) {
  if (folders_.erase(path) == 0) {
    lastError_ = w::kErrorFileNotFound;
    return false;
  }
  return true;
}

HostHandle MemoryHost::FindFirstFileA(const char* pattern, FindData* data) {
  const std::string text = pattern;
  const size_t separator = LastSeparator(text);
  // The folder keeps its separator: "dir\*.dat" splits into "dir\" and "*.dat". Without a
  // separator it is empty, and only paths that contain none can match.
  const std::string folder = separator == std::string::npos ? std::string() : text.substr(0, separator + 1);
  const std::string last = separator == std::string::npos ? text : text.substr(separator + 1);
  std::vector<FindData> matches;
  const auto consider = [&](const std::string& path, bool isFolder) {
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return;
    const std::string name = path.substr(folder.size());
    // A separator in the remainder means the path lies in a deeper folder, as "sub\b.dat" does
    // under "dir\".
    if (LastSeparator(name) != std::string::npos || !MatchesPattern(last.c_str(), name.c_str())) return;
    // The name and its NUL must both fit the fixed array that the copy below fills.
    if (name.size() >= sizeof(FindData::cFileName)) return;
    FindData found;
    found.dwFileAttributes = isFolder ? w::kFileAttributeDirectory : w::kFileAttributeNormal;
    memcpy(found.cFileName, name.c_str(), name.size() + 1);
    matches.push_back(found);
  };
  for (const auto& [path, bytes] : files_) consider(path, false);
  for (const std::string& path : folders_) consider(path, true);
  if (matches.empty()) {
    lastError_ = w::kErrorFileNotFound;
    return InvalidHandle();
  }
  *data = matches.front();
  // The first match is already delivered, so the search keeps the rest. This is a snapshot: files
  // created or deleted later do not change it. A single match leaves an empty list, yet the handle
  // still needs FindClose.
  matches.erase(matches.begin());
  const uintptr_t handle = nextHandle_++;
  searches_[handle] = std::move(matches);
  return reinterpret_cast<HostHandle>(handle);
}

bool MemoryHost::FindNextFileA(HostHandle search, FindData* data) {
  auto found = searches_.find(reinterpret_cast<uintptr_t>(search));
  if (found == searches_.end()) {
    lastError_ = w::kErrorInvalidHandle;
    return false;
  }
  // An exhausted search stays open and gives this code on each further call, unlike an unknown
  // handle.
  if (found->second.empty()) {
    lastError_ = w::kErrorNoMoreFiles;
    return false;
  }
  *data = found->second.front();
  found->second.erase(found->second.begin());
  return true;
}

bool MemoryHost::FindClose(HostHandle search) {
  if (searches_.erase(reinterpret_cast<uintptr_t>(search)) == 0) {
    lastError_ = w::kErrorInvalidHandle;
    return false;
  }
  return true;
}

std::vector<std::string> MemoryHost::Paths() const {
  std::vector<std::string> paths;
  for (const auto& [path, bytes] : files_) paths.push_back(path);
  return paths;
}

}  // namespace mirelune::fuzzing
