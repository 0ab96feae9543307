#pragma once
// Files kept in memory behind the host interface, with the Win32 behaviour
// that the archive code relies on (seeks past the end, writes that extend a
// file with zeros, OPEN_EXISTING and OPEN_ALWAYS, the last-error code), and
// enough of the rest for a whole update run: folders, searches with * and ?,
// copies, and the durable writes (which need no flush here). Paths are
// compared exactly as spelled. The fuzzer runs on it because the real hosts
// spend far more time in the file system than the archive code takes; the
// crash-state host keeps its live view here. The tests cover the real hosts.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/host_services.h"

namespace mirelune::fuzzing {

class MemoryHost final : public HostServices {
 public:
  // The file's bytes (created empty when missing), for the harness to fill
  // and to inspect.
  std::string& File(const std::string& path) { return files_[path]; }
  bool Exists(const std::string& path) const { return files_.count(path) != 0; }
  // Handles still open: each must have been closed by the code under test.
  size_t OpenHandles() const { return open_.size(); }

  uint32_t GetLastError() override { return lastError_; }
  void SetLastError(uint32_t code) override { lastError_ = code; }
  std::string FormatSystemMessage(uint32_t) override { return {}; }
  HostHandle CreateFileA(const char* path, uint32_t desiredAccess, uint32_t shareMode,
                         uint32_t creationDisposition, uint32_t flagsAndAttributes) override;
  bool ReadFile(HostHandle file, void* buffer, uint32_t count, uint32_t* bytesRead) override;
  bool WriteFile(HostHandle file, const void* buffer, uint32_t count, uint32_t* bytesWritten) override;
  uint32_t SetFilePointer(HostHandle file, int32_t distanceLow, int32_t* distanceHigh,
                          uint32_t moveMethod) override;
  uint32_t GetFileSize(HostHandle file, uint32_t* sizeHigh) override;
  bool SetEndOfFile(HostHandle file) override;
  bool FlushFileBuffers(HostHandle file) override;
  // One identity per path: paths are compared exactly as spelled, so no two
  // name one file.
  bool GetFileIdentity(HostHandle file, FileIdentity* identity) override;
  bool CloseHandle(HostHandle handle) override;
  bool WriteDurably(const char* path, uint32_t creationDisposition, const void* bytes, uint32_t count) override;
  bool FlushToDisk(const std::vector<std::string>&, size_t*) override { return true; }
  // A file that is open can be neither deleted nor renamed, nor replaced by a
  // rename or a copy.
  bool DeleteFileA(const char* path) override;
  bool MoveFileExA(const char* existingPath, const char* newPath, uint32_t flags) override;
  bool CopyFileA(const char* existingPath, const char* newPath, bool failIfExists) override;
  // Folders are names of their own; a file may be created under any prefix.
  bool CreateDirectoryA(const char* path) override;
  bool RemoveDirectoryA(const char* path) override;
  bool IsFolder(const std::string& path) const { return folders_.count(path) != 0; }
  // The files and folders whose names match the pattern's last component (*
  // and ?, ASCII letters in either case) in the folder the pattern names.
  HostHandle FindFirstFileA(const char* pattern, FindData* data) override;
  bool FindNextFileA(HostHandle search, FindData* data) override;
  bool FindClose(HostHandle search) override;
  // Every file's path, in order.
  std::vector<std::string> Paths() const;

  HostHandle CreateEventA(bool, bool, const char*) override { return nullptr; }
  bool SetEvent(HostHandle) override { return Unsupported(); }
  bool ResetEvent(HostHandle) override { return Unsupported(); }
  uint32_t WaitForSingleObject(HostHandle, uint32_t) override { return 0xFFFFFFFFu; }
  HostHandle BeginThread(ThreadProc, void*, uint32_t*) override { return nullptr; }
  std::string AnsiToUtf8(std::string_view ansi) override { return std::string(ansi); }

 private:
  struct OpenFile {
    std::string path;
    uint64_t position = 0;
    bool write = false;
  };
  bool Unsupported();
  OpenFile* Find(HostHandle handle);
  bool IsOpen(const std::string& path) const;

  std::map<std::string, std::string> files_;
  std::map<std::string, uint64_t> identities_;
  std::set<std::string> folders_;
  std::map<uintptr_t, OpenFile> open_;
  std::map<uintptr_t, std::vector<FindData>> searches_;
  uintptr_t nextHandle_ = 0x1000;
  uint32_t lastError_ = 0;
};

}  // namespace mirelune::fuzzing
