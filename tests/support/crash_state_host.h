#pragma once
// A file system in memory that keeps what has reached the disk apart from
// what the system still caches, for tests that cut the power at any moment.
//
// Every change (a block of a file written, a file's length, a name given to
// a file or taken from it) is cached until a flush sends it to the disk:
// FlushFileBuffers sends one file's bytes and length, FlushToDisk also the
// names of the files it is given, WriteDurably its own file and name. Each
// flush is a barrier: nothing written before it can be lost after it.
//
// When the power goes, each cached item reaches the disk in any one of the
// versions it went through since the last flush, or not at all, whatever
// happened to the others: a block of a file (blockSize bytes), a file's
// length (grown without its blocks, the new bytes read as zeros), a name. So
// an in-place rewrite of a header can land without the bytes appended
// before it, and a file's name without its content.
//
// The live view (what the program sees while it runs) is a MemoryHost.
// CutPowerAfter(k) makes the machine stop after the k-th change: every
// later call fails with ERROR_NOT_READY and changes nothing.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/host_services.h"
#include "tests/support/memory_host.h"

namespace mirelune::testing {

class CrashStateHost final : public HostServices {
 public:
  using Files = std::map<std::string, std::string>;

  // Files already on the disk (paths exactly as the program spells them).
  explicit CrashStateHost(const Files& files, uint32_t blockSize = 512);

  // The live view.
  Files LiveFiles() const;
  // The changes made so far (each call that changes a file, a name or the
  // disk counts once, flushes included).
  int Changes() const { return changes_; }
  void CutPowerAfter(int changes) { cutAfter_ = changes; }

  // Cached items and how many versions each has (version 0: as on the
  // disk; the last: the newest).
  size_t PendingItems() const;
  size_t VersionsOf(size_t item) const;
  // The files on the disk after the power went, each item taking the version
  // choose(item, versions) gives.
  Files SurvivingFiles(const std::function<size_t(size_t item, size_t versions)>& choose) const;

  uint32_t GetLastError() override { return live_.GetLastError(); }
  void SetLastError(uint32_t code) override { live_.SetLastError(code); }
  std::string FormatSystemMessage(uint32_t) override { return {}; }
  HostHandle CreateFileA(const char* path, uint32_t desiredAccess, uint32_t shareMode, uint32_t creationDisposition,
                         uint32_t flagsAndAttributes) override;
  bool ReadFile(HostHandle file, void* buffer, uint32_t count, uint32_t* bytesRead) override;
  bool WriteFile(HostHandle file, const void* buffer, uint32_t count, uint32_t* bytesWritten) override;
  uint32_t SetFilePointer(HostHandle file, int32_t distanceLow, int32_t* distanceHigh, uint32_t moveMethod) override;
  uint32_t GetFileSize(HostHandle file, uint32_t* sizeHigh) override;
  bool SetEndOfFile(HostHandle file) override;
  bool FlushFileBuffers(HostHandle file) override;
  bool GetFileIdentity(HostHandle file, FileIdentity* identity) override {
    return live_.GetFileIdentity(file, identity);
  }
  bool WriteDurably(const char* path, uint32_t creationDisposition, const void* bytes, uint32_t count) override;
  bool FlushToDisk(const std::vector<std::string>& paths, size_t* failedPath) override;
  bool CloseHandle(HostHandle handle) override;
  bool CopyFileA(const char* existingPath, const char* newPath, bool failIfExists) override;
  bool CreateDirectoryA(const char* path) override;
  bool DeleteFileA(const char* path) override;
  bool RemoveDirectoryA(const char* path) override;
  bool MoveFileExA(const char* existingPath, const char* newPath, uint32_t flags) override;
  HostHandle FindFirstFileA(const char* pattern, FindData* data) override;
  bool FindNextFileA(HostHandle search, FindData* data) override;
  bool FindClose(HostHandle search) override;
  HostHandle CreateEventA(bool, bool, const char*) override { return nullptr; }
  bool SetEvent(HostHandle) override { return false; }
  bool ResetEvent(HostHandle) override { return false; }
  uint32_t WaitForSingleObject(HostHandle, uint32_t) override { return 0xFFFFFFFFu; }
  HostHandle BeginThread(ThreadProc, void*, uint32_t*) override { return nullptr; }
  std::string AnsiToUtf8(std::string_view ansi) override { return std::string(ansi); }

 private:
  using Inode = int;
  // True while the machine still runs; counts one change when `changes`.
  bool Alive(bool changes);
  // After the live view changed the file at path: note its new length and
  // the blocks from `from` to `to` (bytes) in their new versions.
  void NoteContent(const std::string& path, uint64_t from, uint64_t to);
  void NoteName(const std::string& path, std::optional<Inode> inode);
  // A file that a change is about to create gets a new inode.
  Inode InodeFor(const std::string& path);
  void MakeDurable(Inode inode);
  void MakeNameDurable(const std::string& path);
  std::string LiveBytes(const std::string& path) const;

  fuzzing::MemoryHost live_;
  uint32_t blockSize_;
  int changes_ = 0;
  int cutAfter_ = -1;  // none
  Inode nextInode_ = 1;
  std::map<std::string, Inode> names_;                // live
  std::map<uintptr_t, std::string> handles_;          // live handle -> path
  std::map<std::string, Inode> durableNames_;
  std::map<Inode, std::string> durableBytes_;
  // Cached versions since the last flush; the first is the disk's.
  std::map<std::string, std::vector<std::optional<Inode>>> nameVersions_;
  std::map<Inode, std::vector<uint64_t>> lengthVersions_;
  std::map<std::pair<Inode, uint64_t>, std::vector<std::string>> blockVersions_;
};

}  // namespace mirelune::testing
