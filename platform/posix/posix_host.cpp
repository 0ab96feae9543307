// The host services on POSIX systems, with the Win32 behaviour that the engine
// relies on. First cut: plain paths with '\' turned into '/', no sharing checks.

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "engine/host_services.h"
#include "engine/win32_constants.h"

namespace mirelune {
namespace {

namespace w = win32;

thread_local uint32_t t_lastError = 0;

uint32_t ErrorFromErrno(int error) {
  switch (error) {
    case 0: return w::kErrorSuccess;
    case ENOENT: return w::kErrorFileNotFound;
    case ENOTDIR: return w::kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return w::kErrorAccessDenied;
    case ENOSPC: return w::kErrorDiskFull;
    case EEXIST: return w::kErrorFileExists;
    case EMFILE:
    case ENFILE: return w::kErrorTooManyOpenFiles;
    case ENOMEM: return w::kErrorNotEnoughMemory;
    case EROFS: return w::kErrorWriteProtect;
    case ENAMETOOLONG: return w::kErrorFilenameExcedRange;
    case EFBIG: return w::kErrorFileTooLarge;
    case EINVAL: return w::kErrorInvalidParameter;
    default: return w::kErrorInvalidFunction;
  }
}

std::string NativePath(const char* path) {
  std::string result(path);
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  return result;
}

struct PosixObject {
  virtual ~PosixObject() = default;
};

struct PosixFile final : PosixObject {
  int fd = -1;
  ~PosixFile() override {
    if (fd >= 0) ::close(fd);
  }
};

struct PosixEvent final : PosixObject {
  std::mutex mutex;
  std::condition_variable changed;
  bool manualReset = true;
  bool signalled = false;
};

class PosixHost final : public HostServices {
 public:
  uint32_t GetLastError() override { return t_lastError; }
  void SetLastError(uint32_t code) override { t_lastError = code; }

  std::string FormatSystemMessage(uint32_t code) override {
    return "error " + std::to_string(code) + "\r\n";
  }

  HostHandle CreateFileA(const char* path, uint32_t desiredAccess, uint32_t shareMode,
                         uint32_t creationDisposition, uint32_t flagsAndAttributes) override {
    int flags = O_CLOEXEC;
    bool read = (desiredAccess & w::kGenericRead) != 0;
    bool write = (desiredAccess & w::kGenericWrite) != 0;
    flags |= (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (creationDisposition) {
      case w::kCreateNew: flags |= O_CREAT | O_EXCL; break;
      case w::kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
      case w::kOpenAlways: flags |= O_CREAT; break;
      case w::kTruncateExisting: flags |= O_TRUNC; break;
      default: break;
    }
    int fd = ::open(NativePath(path).c_str(), flags, 0666);
    if (fd < 0) {
      t_lastError = ErrorFromErrno(errno);
      return InvalidHandle();
    }
    auto* file = new PosixFile;
    file->fd = fd;
    return reinterpret_cast<HostHandle>(static_cast<PosixObject*>(file));
  }

  bool ReadFile(HostHandle handle, void* buffer, uint32_t count, uint32_t* bytesRead) override {
    PosixFile* file = AsFile(handle);
    uint32_t done = 0;
    bool ok = file != nullptr;
    while (ok && done < count) {
      ssize_t n = ::read(file->fd, static_cast<char*>(buffer) + done, count - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        t_lastError = ErrorFromErrno(errno);
        ok = false;
      } else if (n == 0) {
        break;
      } else {
        done += static_cast<uint32_t>(n);
      }
    }
    if (bytesRead != nullptr) *bytesRead = done;
    return ok;
  }

  bool WriteFile(HostHandle handle, const void* buffer, uint32_t count, uint32_t* bytesWritten) override {
    PosixFile* file = AsFile(handle);
    uint32_t done = 0;
    bool ok = file != nullptr;
    while (ok && done < count) {
      ssize_t n = ::write(file->fd, static_cast<const char*>(buffer) + done, count - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        t_lastError = ErrorFromErrno(errno);
        ok = false;
      } else {
        done += static_cast<uint32_t>(n);
      }
    }
    if (bytesWritten != nullptr) *bytesWritten = done;
    return ok;
  }

  uint32_t SetFilePointer(HostHandle handle, int32_t distanceLow, int32_t* distanceHigh,
                          uint32_t moveMethod) override {
    PosixFile* file = AsFile(handle);
    if (file == nullptr) return w::kInvalidSetFilePointer;
    int64_t distance = distanceHigh != nullptr
                           ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                  static_cast<uint32_t>(distanceLow))
                           : static_cast<int64_t>(distanceLow);
    int whence = moveMethod == w::kFileBegin ? SEEK_SET : moveMethod == w::kFileCurrent ? SEEK_CUR : SEEK_END;
    off_t position = ::lseek(file->fd, distance, whence);
    if (position < 0) {
      t_lastError = errno == EINVAL ? w::kErrorNegativeSeek : ErrorFromErrno(errno);
      return w::kInvalidSetFilePointer;
    }
    if (distanceHigh != nullptr) *distanceHigh = static_cast<int32_t>(static_cast<uint64_t>(position) >> 32);
    return static_cast<uint32_t>(position);
  }

  uint32_t GetFileSize(HostHandle handle, uint32_t* sizeHigh) override {
    PosixFile* file = AsFile(handle);
    struct stat info {};
    if (file == nullptr || ::fstat(file->fd, &info) != 0) {
      if (file != nullptr) t_lastError = ErrorFromErrno(errno);
      return w::kInvalidFileSize;
    }
    if (sizeHigh != nullptr) *sizeHigh = static_cast<uint32_t>(static_cast<uint64_t>(info.st_size) >> 32);
    return static_cast<uint32_t>(info.st_size);
  }

  bool SetEndOfFile(HostHandle handle) override {
    PosixFile* file = AsFile(handle);
    if (file == nullptr) return false;
    off_t position = ::lseek(file->fd, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(file->fd, position) != 0) {
      t_lastError = ErrorFromErrno(errno);
      return false;
    }
    return true;
  }

  bool CloseHandle(HostHandle handle) override {
    if (handle == nullptr || handle == InvalidHandle()) {
      t_lastError = w::kErrorInvalidHandle;
      return false;
    }
    delete reinterpret_cast<PosixObject*>(handle);
    return true;
  }

  bool CopyFileA(const char* existingPath, const char* newPath, bool failIfExists) override {
    int from = ::open(NativePath(existingPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
      t_lastError = ErrorFromErrno(errno);
      return false;
    }
    int to = ::open(NativePath(newPath).c_str(),
                    O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC), 0666);
    if (to < 0) {
      t_lastError = ErrorFromErrno(errno);
      ::close(from);
      return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
      ssize_t n = ::read(from, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0 || ::write(to, buffer, static_cast<size_t>(n)) != n) {
        t_lastError = ErrorFromErrno(errno);
        ok = false;
        break;
      }
    }
    ::close(from);
    ::close(to);
    return ok;
  }

  bool CreateDirectoryA(const char* path) override {
    if (::mkdir(NativePath(path).c_str(), 0777) != 0) {
      t_lastError = errno == EEXIST ? w::kErrorAlreadyExists : ErrorFromErrno(errno);
      return false;
    }
    return true;
  }

  bool DeleteFileA(const char* path) override {
    if (::unlink(NativePath(path).c_str()) != 0) {
      t_lastError = ErrorFromErrno(errno);
      return false;
    }
    return true;
  }

  HostHandle FindFirstFileA(const char* pattern, FindData* data) override {
    struct stat info {};
    std::string path = NativePath(pattern);
    if (::stat(path.c_str(), &info) != 0) {
      t_lastError = ErrorFromErrno(errno);
      return InvalidHandle();
    }
    const char* slash = strrchr(path.c_str(), '/');
    snprintf(data->cFileName, sizeof data->cFileName, "%s", slash != nullptr ? slash + 1 : path.c_str());
    data->dwFileAttributes = S_ISDIR(info.st_mode) ? w::kFileAttributeDirectory : w::kFileAttributeNormal;
    return reinterpret_cast<HostHandle>(static_cast<PosixObject*>(new PosixFile));
  }

  bool FindNextFileA(HostHandle search, FindData* data) override {
    t_lastError = w::kErrorNoMoreFiles;
    return false;
  }

  bool FindClose(HostHandle search) override { return CloseHandle(search); }

  HostHandle CreateEventA(bool manualReset, bool initialState, const char* name) override {
    auto* event = new PosixEvent;
    event->manualReset = manualReset;
    event->signalled = initialState;
    return reinterpret_cast<HostHandle>(static_cast<PosixObject*>(event));
  }

  bool SetEvent(HostHandle handle) override {
    PosixEvent* event = AsEvent(handle);
    if (event == nullptr) return false;
    std::lock_guard lock(event->mutex);
    event->signalled = true;
    event->changed.notify_all();
    return true;
  }

  bool ResetEvent(HostHandle handle) override {
    PosixEvent* event = AsEvent(handle);
    if (event == nullptr) return false;
    std::lock_guard lock(event->mutex);
    event->signalled = false;
    return true;
  }

  uint32_t WaitForSingleObject(HostHandle handle, uint32_t milliseconds) override {
    PosixEvent* event = AsEvent(handle);
    if (event == nullptr) return w::kWaitFailed;
    std::unique_lock lock(event->mutex);
    event->changed.wait(lock, [event] { return event->signalled; });
    if (!event->manualReset) event->signalled = false;
    return w::kWaitObject0;
  }

  HostHandle BeginThread(ThreadProc routine, void* argument, uint32_t* threadId) override {
    struct Start {
      ThreadProc routine;
      void* argument;
    };
    auto* start = new Start{routine, argument};
    pthread_t thread;
    int error = pthread_create(
        &thread, nullptr,
        [](void* raw) -> void* {
          std::unique_ptr<Start> start(static_cast<Start*>(raw));
          start->routine(start->argument);
          return nullptr;
        },
        start);
    if (error != 0) {
      delete start;
      t_lastError = ErrorFromErrno(error);
      return nullptr;
    }
    pthread_detach(thread);
    static std::atomic<uint32_t> nextId{1};
    if (threadId != nullptr) *threadId = nextId++;
    return reinterpret_cast<HostHandle>(static_cast<PosixObject*>(new PosixFile));
  }

  std::string AnsiToUtf8(std::string_view ansi) override { return std::string(ansi); }

 private:
  static PosixFile* AsFile(HostHandle handle) {
    if (handle == nullptr || handle == InvalidHandle()) {
      t_lastError = w::kErrorInvalidHandle;
      return nullptr;
    }
    return dynamic_cast<PosixFile*>(reinterpret_cast<PosixObject*>(handle));
  }
  static PosixEvent* AsEvent(HostHandle handle) {
    if (handle == nullptr || handle == InvalidHandle()) {
      t_lastError = w::kErrorInvalidHandle;
      return nullptr;
    }
    return dynamic_cast<PosixEvent*>(reinterpret_cast<PosixObject*>(handle));
  }
};

}  // namespace

HostServices& NativeHost() {
  // Never destroyed: the thread record's destructor still closes its handle at exit.
  static PosixHost* host = new PosixHost;
  return *host;
}

}  // namespace mirelune
