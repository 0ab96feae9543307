/*
 * Each override hands its arguments unchanged to the host given at construction and returns that
 * host's result unchanged. No state is kept here besides the reference, so handles, file contents
 * and the last-error code all live in the inner host. A derived class replaces a call, does its
 * own work, and reaches the real behaviour through inner() or the base method.
 */
#pragma once
// A host that passes every call to another one. Test hosts derive from it and
// override only the calls they watch or make fail.

#include "host/host_services.h"

namespace mirelune::testing {

class ForwardingHost : public HostServices {
 public:
  // Keeps a reference and takes no ownership, so the inner host must outlive this object. The
  // inner host may itself be a ForwardingHost, which lets several be stacked.
  explicit ForwardingHost(HostServices& inner) : inner_(inner) {}

  // The last-error code is the inner host's. An override that makes a call fail without passing it
  // on has to set its code through SetLastError, or GetLastError returns whatever the inner host
  // last recorded.
  uint32_t GetLastError() override { return inner_.GetLastError(); }
  void SetLastError(uint32_t code) override { inner_.SetLastError(code); }
  std::string FormatSystemMessage(uint32_t code) override { return inner_.FormatSystemMessage(code); }
  // Handles come from the inner host and have meaning only there. An override that returns a
  // handle of its own must also override the calls that will receive it.
  HostHandle CreateFileA(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                         uint32_t flags) override {
    return inner_.CreateFileA(path, access, share, disposition, flags);
  }
  bool ReadFile(HostHandle file, void* buffer, uint32_t count, uint32_t* bytesRead) override {
    return inner_.ReadFile(file, buffer, count, bytesRead);
  }
  bool WriteFile(HostHandle file, const void* buffer, uint32_t count, uint32_t* bytesWritten) override {
    return inner_.WriteFile(file, buffer, count, bytesWritten);
  }
  uint32_t SetFilePointer(HostHandle file, int32_t low, int32_t* high, uint32_t method) override {
    return inner_.SetFilePointer(file, low, high, method);
  }
  uint32_t GetFileSize(HostHandle file, uint32_t* sizeHigh) override { return inner_.GetFileSize(file, sizeHigh); }
  bool SetEndOfFile(HostHandle file) override { return inner_.SetEndOfFile(file); }
  bool FlushFileBuffers(HostHandle file) override { return inner_.FlushFileBuffers(file); }
  // Forwarded whole: file calls that the inner host makes on itself during this do not come back
  // through this object, so overriding WriteFile alone does not intercept durable writes.
  bool WriteDurably(const char* path, uint32_t disposition, const void* bytes, uint32_t count) override {
    return inner_.WriteDurably(path, disposition, bytes, count);
  }
  bool FlushToDisk(const std::vector<std::string>& paths, size_t* failedPath) override {
    return inner_.FlushToDisk(paths, failedPath);
  }
  bool GetFileIdentity(HostHandle file, FileIdentity* identity) override {
    return inner_.GetFileIdentity(file, identity);
  }
  bool GetFileIndex(HostHandle file, uint64_t* index) override { return inner_.GetFileIndex(file, index); }
  bool CloseHandle(HostHandle handle) override { return inner_.CloseHandle(handle); }
  bool CopyFileA(const char* from, const char* to, bool failIfExists) override {
    return inner_.CopyFileA(from, to, failIfExists);
  }
  bool CreateDirectoryA(const char* path) override { return inner_.CreateDirectoryA(path); }
  bool DeleteFileA(const char* path) override { return inner_.DeleteFileA(path); }
  bool RemoveDirectoryA(const char* path) override { return inner_.RemoveDirectoryA(path); }
  bool MoveFileExA(const char* from, const char* to, uint32_t flags) override {
    return inner_.MoveFileExA(from, to, flags);
  }
  HostHandle FindFirstFileA(const char* pattern, FindData* data) override {
    return inner_.FindFirstFileA(pattern, data);
  }
  bool FindNextFileA(HostHandle search, FindData* data) override { return inner_.FindNextFileA(search, data); }
  bool FindClose(HostHandle search) override { return inner_.FindClose(search); }
  HostHandle CreateEventA(bool manualReset, bool initialState, const char* name) override {
    return inner_.CreateEventA(manualReset, initialState, name);
  }
  bool SetEvent(HostHandle event) override { return inner_.SetEvent(event); }
  bool ResetEvent(HostHandle event) override { return inner_.ResetEvent(event); }
  uint32_t WaitForSingleObject(HostHandle object, uint32_t milliseconds) override {
    return inner_.WaitForSingleObject(object, milliseconds);
  }
  HostHandle BeginThread(ThreadProc routine, void* argument, uint32_t* threadId) override {
    return inner_.BeginThread(routine, argument, threadId);
  }
  std::string AnsiToUtf8(std::string_view ansi) override { return inner_.AnsiToUtf8(ansi); }

 protected:
  HostServices& inner() { return inner_; }

 private:
  HostServices& inner_;
};

}  // namespace mirelune::testing
