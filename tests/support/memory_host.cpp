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

MemoryHost::OpenFile* MemoryHost::Find(HostHandle handle) {
  auto found = open_.find(reinterpret_cast<uintptr_t>(handle));
  return found != open_.end() ? &found->second : nullptr;
}

HostHandle MemoryHost::CreateFileA(const char* path, uint32_t desiredAccess, uint32_t, uint32_t creationDisposition,
                                   uint32_t) {
  auto file = files_.find(path);
  if (file == files_.end()) {
    if (creationDisposition != w::kOpenAlways && creationDisposition != w::kCreateAlways &&
        creationDisposition != w::kCreateNew) {
      lastError_ = w::kErrorFileNotFound;
      return InvalidHandle();
    }
    files_[path];
  } else if (creationDisposition == w::kCreateNew) {
    lastError_ = w::kErrorFileExists;
    return InvalidHandle();
  } else if (creationDisposition == w::kOpenAlways || creationDisposition == w::kCreateAlways) {
    if (creationDisposition == w::kCreateAlways) file->second.clear();
    lastError_ = w::kErrorAlreadyExists;  // as Windows reports an existing file
  }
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
  uint64_t available = file->position < bytes.size() ? bytes.size() - file->position : 0;
  uint32_t done = static_cast<uint32_t>(std::min<uint64_t>(count, available));
  if (done > 0) memcpy(buffer, bytes.data() + file->position, done);
  file->position += done;
  if (bytesRead != nullptr) *bytesRead = done;
  return true;
}

bool MemoryHost::WriteFile(HostHandle handle, const void* buffer, uint32_t count, uint32_t* bytesWritten) {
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
  if (file->position + count > kLargestFile) {
    lastError_ = w::kErrorDiskFull;
    return false;
  }
  std::string& bytes = files_[file->path];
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
  int64_t distance = distanceHigh != nullptr
                         ? static_cast<int64_t>((uint64_t(uint32_t(*distanceHigh)) << 32) | uint32_t(distanceLow))
                         : distanceLow;
  int64_t base = moveMethod == w::kFileBegin     ? 0
                 : moveMethod == w::kFileCurrent ? static_cast<int64_t>(file->position)
                                                 : static_cast<int64_t>(files_[file->path].size());
  // Distances come from 32-bit fields and file sizes are small: no overflow.
  int64_t target = base + distance;
  if (target < 0) {
    lastError_ = w::kErrorNegativeSeek;
    return w::kInvalidSetFilePointer;
  }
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
  if (file == nullptr || !file->write || file->position > kLargestFile) {
    lastError_ = file == nullptr ? w::kErrorInvalidHandle : w::kErrorAccessDenied;
    return false;
  }
  files_[file->path].resize(file->position, '\0');
  return true;
}

bool MemoryHost::FlushFileBuffers(HostHandle handle) {
  OpenFile* file = Find(handle);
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
