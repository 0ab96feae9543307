// The host services on POSIX systems: each call keeps the results and the
// last-error codes of the Win32 call it stands for. The work is done by the
// files beside this one; this class only routes the calls.

#include "host/host_services.h"
#include "host/win32_constants.h"
#include "platform/posix/directory_search.h"
#include "platform/posix/durable_writes.h"
#include "platform/posix/file_operations.h"
#include "platform/posix/handle_table.h"
#include "platform/posix/last_error.h"
#include "platform/posix/shift_jis.h"
#include "platform/posix/sync_objects.h"
#include "platform/posix/system_messages.h"

namespace mirelune {
namespace {

// Holds no data members: each override passes its arguments to a function in mirelune::posix and
// returns that function's result. One instance can therefore serve the whole process. CloseHandle
// is the exception, since it looks at what kind of object the handle names before it acts.
class PosixHost final : public HostServices {
 public:
  // The last-error code lives in the posix layer, not in this object, so the pair here and the
  // code that reports failures through posix::FailWith do not depend on which instance is called.
  uint32_t GetLastError() override { return posix::ThreadLastError(); }
  void SetLastError(uint32_t code) override { posix::SetThreadLastError(code); }

  std::string FormatSystemMessage(uint32_t code) override {
    // The language is asked for anew on each call and handed on, so this class keeps no copy of
    // it.
    return posix::SystemMessageText(code, posix::UserMessageLanguage());
  }

  HostHandle CreateFileA(const char* path, uint32_t desiredAccess, uint32_t shareMode,
                         uint32_t creationDisposition, uint32_t flagsAndAttributes) override {
    // flagsAndAttributes stops here: posix::CreateFile takes the path, access, sharing and
    // disposition alone, so a flag passed by the caller changes nothing about the open.
    return posix::CreateFile(path, desiredAccess, shareMode, creationDisposition);
  }
  bool ReadFile(HostHandle file, void* buffer, uint32_t count, uint32_t* bytesRead) override {
    return posix::ReadFile(file, buffer, count, bytesRead);
  }
  bool WriteFile(HostHandle file, const void* buffer, uint32_t count, uint32_t* bytesWritten) override {
    return posix::WriteFile(file, buffer, count, bytesWritten);
  }
  uint32_t SetFilePointer(HostHandle file, int32_t distanceLow, int32_t* distanceHigh,
                          uint32_t moveMethod) override {
    return posix::SetFilePointer(file, distanceLow, distanceHigh, moveMethod);
  }
  uint32_t GetFileSize(HostHandle file, uint32_t* sizeHigh) override { return posix::GetFileSize(file, sizeHigh); }
  bool SetEndOfFile(HostHandle file) override { return posix::SetEndOfFile(file); }
  bool FlushFileBuffers(HostHandle file) override { return posix::FlushFile(file); }
  bool GetFileIdentity(HostHandle file, FileIdentity* identity) override {
    return posix::GetFileIdentity(file, identity);
  }
  bool WriteDurably(const char* path, uint32_t disposition, const void* bytes, uint32_t count) override {
    return posix::WriteDurably(path, disposition, bytes, count);
  }
  bool FlushToDisk(const std::vector<std::string>& paths, size_t* failedPath) override {
    return posix::FlushToDisk(paths, failedPath);
  }

  bool CloseHandle(HostHandle handle) override {
    // The shared pointer keeps the object alive while its kind is examined, even if another thread
    // drops the handle meanwhile.
    std::shared_ptr<posix::HostObjectBase> object = posix::FindHandle(handle);
    if (!object) return false;
    // Searches end with FindClose only, as on Windows.
    if (posix::IsSearch(*object)) return posix::FailWith(win32::kErrorInvalidHandle);
    // The removal itself decides the result, not the lookup above: if it hands back no object, the
    // close counts as failed.
    return posix::RemoveHandle(handle) != nullptr;
  }

  bool CopyFileA(const char* existingPath, const char* newPath, bool failIfExists) override {
    return posix::CopyFile(existingPath, newPath, failIfExists);
  }
  bool CreateDirectoryA(const char* path) override { return posix::CreateDirectory(path); }
  bool DeleteFileA(const char* path) override { return posix::DeleteFile(path); }
  bool RemoveDirectoryA(const char* path) override { return posix::RemoveDirectory(path); }
  bool MoveFileExA(const char* existingPath, const char* newPath, uint32_t flags) override {
    return posix::MoveFile(existingPath, newPath, flags);
  }

  // The handle returned here must be ended with FindClose; CloseHandle refuses it with
  // kErrorInvalidHandle and leaves the search open.
  HostHandle FindFirstFileA(const char* pattern, FindData* data) override {
    return posix::FindFirstFile(pattern, data);
  }
  bool FindNextFileA(HostHandle search, FindData* data) override { return posix::FindNextFile(search, data); }
  bool FindClose(HostHandle search) override { return posix::FindClose(search); }

  HostHandle CreateEventA(bool manualReset, bool initialState, const char* name) override {
    // Named events would be shared between processes on Windows; the engine
    // creates its one event once, so a private event behaves the same.
    return posix::CreateEvent(manualReset, initialState);
  }
  bool SetEvent(HostHandle event) override { return posix::SetEvent(event); }
  bool ResetEvent(HostHandle event) override { return posix::ResetEvent(event); }
  uint32_t WaitForSingleObject(HostHandle object, uint32_t milliseconds) override {
    return posix::WaitForSingleObject(object, milliseconds);
  }
  HostHandle BeginThread(ThreadProc routine, void* argument, uint32_t* threadId) override {
    return posix::BeginThread(routine, argument, threadId);
  }

  // This conversion cannot fail: a byte that does not convert becomes U+FFFD and the rest goes on.
  // The result suits text to be shown, but it may not convert back to the same bytes, so it must
  // not be used to find a file again.
  std::string AnsiToUtf8(std::string_view ansi) override { return posix::ShiftJisToUtf8Lossy(ansi); }
};

}  // namespace

// The host is built on the first call, and the language guarantees that concurrent first calls
// build it once. Callers get a reference to a shared object and must not delete it.
HostServices& NativeHost() {
  // Never destroyed: the thread record's destructor still closes its handle at exit.
  static PosixHost* host = new PosixHost;
  return *host;
}

}  // namespace mirelune
