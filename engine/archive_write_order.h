#pragma once
// The order in which the writing pass's changes to the game's archives reach
// the disk, so that the game can open every archive at every instant,
// whatever part of the unflushed writes a power cut keeps.
//
// An insertion appends (the content, a name, a new index) and then rewrites
// bytes in place: the header's index fields, or the data fields of a record
// of the index that the header names. Appended bytes are harmless in any
// order: nothing on the disk names them. The bytes rewritten in place are
// what makes them reachable, and the system may send those to the disk
// before the appended bytes they name. So while the writing pass runs, the
// run's file calls go through ArchiveWriteOrder, which keeps the in-place
// writes of every archive that an insertion writes in memory:
//
// - Every read the run makes of such a file sees them: through any handle,
//   under any path that names the file (the host's file identity tells), so
//   an index kept by the run, the next insertion, a pack or a source that is
//   the very archive read what they read today.
// - They reach the file only after one barrier, a flush of every archive
//   that holds some (then everything they name is on the disk): when the
//   run settles them. The run settles at the end of a stretch of rows that
//   only insert (before a copy or replace row), before every message box, at
//   a pause, and at its end before its final flush. A list whose I rows stand
//   together thus pays one barrier for all of them.
// - Nothing that could replace or remove a file (a create that empties it,
//   a copy, a rename, a removal) runs while writes are held: they are
//   settled first.
//
// A power cut leaves each archive with the header and index it had at the
// last barrier (the appended bytes unreachable), or with in-place bytes
// that name bytes already on the disk. The final bytes of every file are
// those of a run without this order.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host_services.h"

namespace mirelune {

class ArchiveWriteOrder final : public HostServices {
 public:
  // Starts a writing pass whose file calls go on to `inner`; nothing held.
  void Begin(HostServices& inner);

  // An insertion is about to write the archive at path: its opens for
  // writing under that path, until the next settle, have their in-place
  // writes held.
  void WillWriteArchive(const char* path);

  // Whether any write is held.
  bool Holds() const;
  // The barrier, then every held write in place. 0, or the code of the flush
  // or write that failed with *failedPath (when given) naming the archive;
  // what is still held stays held for the next try.
  uint32_t Settle(std::string* failedPath);

  uint32_t GetLastError() override { return inner_->GetLastError(); }
  void SetLastError(uint32_t code) override { inner_->SetLastError(code); }
  std::string FormatSystemMessage(uint32_t code) override { return inner_->FormatSystemMessage(code); }
  HostHandle CreateFileA(const char* path, uint32_t desiredAccess, uint32_t shareMode, uint32_t creationDisposition,
                         uint32_t flagsAndAttributes) override;
  bool ReadFile(HostHandle file, void* buffer, uint32_t count, uint32_t* bytesRead) override;
  bool WriteFile(HostHandle file, const void* buffer, uint32_t count, uint32_t* bytesWritten) override;
  uint32_t SetFilePointer(HostHandle file, int32_t distanceLow, int32_t* distanceHigh, uint32_t moveMethod) override {
    return inner_->SetFilePointer(file, distanceLow, distanceHigh, moveMethod);
  }
  uint32_t GetFileSize(HostHandle file, uint32_t* sizeHigh) override { return inner_->GetFileSize(file, sizeHigh); }
  bool SetEndOfFile(HostHandle file) override;
  bool FlushFileBuffers(HostHandle file) override { return inner_->FlushFileBuffers(file); }
  bool WriteDurably(const char* path, uint32_t disposition, const void* bytes, uint32_t count) override {
    return inner_->WriteDurably(path, disposition, bytes, count);
  }
  bool FlushToDisk(const std::vector<std::string>& paths, size_t* failedPath) override {
    return inner_->FlushToDisk(paths, failedPath);
  }
  bool GetFileIdentity(HostHandle file, FileIdentity* identity) override {
    return inner_->GetFileIdentity(file, identity);
  }
  bool GetFileIndex(HostHandle file, uint64_t* index) override { return inner_->GetFileIndex(file, index); }
  bool CloseHandle(HostHandle handle) override;
  bool CopyFileA(const char* existingPath, const char* newPath, bool failIfExists) override;
  bool CreateDirectoryA(const char* path) override { return inner_->CreateDirectoryA(path); }
  bool DeleteFileA(const char* path) override;
  bool RemoveDirectoryA(const char* path) override { return inner_->RemoveDirectoryA(path); }
  bool MoveFileExA(const char* existingPath, const char* newPath, uint32_t flags) override;
  HostHandle FindFirstFileA(const char* pattern, FindData* data) override {
    return inner_->FindFirstFileA(pattern, data);
  }
  bool FindNextFileA(HostHandle search, FindData* data) override { return inner_->FindNextFileA(search, data); }
  bool FindClose(HostHandle search) override { return inner_->FindClose(search); }
  bool GetFileAttributesA(const char* path, uint32_t* attributes) override {
    return inner_->GetFileAttributesA(path, attributes);
  }
  bool SeesFileAt(const char* path) override { return inner_->SeesFileAt(path); }
  HostHandle CreateEventA(bool manualReset, bool initialState, const char* name) override {
    return inner_->CreateEventA(manualReset, initialState, name);
  }
  bool SetEvent(HostHandle event) override { return inner_->SetEvent(event); }
  bool ResetEvent(HostHandle event) override { return inner_->ResetEvent(event); }
  uint32_t WaitForSingleObject(HostHandle object, uint32_t milliseconds) override {
    return inner_->WaitForSingleObject(object, milliseconds);
  }
  HostHandle BeginThread(ThreadProc routine, void* argument, uint32_t* threadId) override {
    return inner_->BeginThread(routine, argument, threadId);
  }
  std::string AnsiToUtf8(std::string_view ansi) override { return inner_->AnsiToUtf8(ansi); }

 private:
  // An archive that insertions write.
  struct Watched {
    std::string path;  // as the insertion spells it: flushed and reopened under it
    std::optional<FileIdentity> identity;
    // Bytes before it may be named by what is on the disk; bytes from it on
    // were appended since the last barrier.
    uint64_t settledLength = 0;
    uint64_t length = 0;                   // as the run's own writes left it
    std::map<uint64_t, std::string> held;  // in-place writes by offset, apart and not touching
  };

  // The watched archive that a new handle has open, watching it now when an
  // insertion announced it and the open writes without emptying it; null
  // for any other file, or with *error when its length cannot be had.
  Watched* WatchedFor(HostHandle file, const char* path, bool writesWithoutEmptying, uint32_t* error);
  uint32_t Apply(Watched& file);
  // Before a call that could replace or remove a file: false with the
  // settle's code as the last-error code when it failed.
  bool SettledFirst();
  // After a settle: only what a handle still has open stays watched.
  void ForgetSettled();

  HostServices* inner_ = nullptr;
  std::vector<std::unique_ptr<Watched>> watched_;
  std::map<HostHandle, Watched*> handles_;
  std::vector<std::string> announced_;  // folded paths
};

// The order of the writing pass in progress, or null.
ArchiveWriteOrder* InstalledArchiveWriteOrder();

// Makes the run's file calls go through the order for the lifetime of the
// object (the writing pass and its end). The order itself lives as long as
// the process, so that a call of the dialog's thread that reached it just
// before the pass ended still finds it.
class ScopedArchiveWriteOrder {
 public:
  ScopedArchiveWriteOrder();
  ~ScopedArchiveWriteOrder();
  ScopedArchiveWriteOrder(const ScopedArchiveWriteOrder&) = delete;
  ScopedArchiveWriteOrder& operator=(const ScopedArchiveWriteOrder&) = delete;

 private:
  HostServices* previous_;
};

// The run's hooks; each does nothing outside a writing pass.
void WillWriteArchive(const char* path);
bool ArchiveWritesHeld();
uint32_t SettleArchiveWrites(std::string* failedPath);

// Whether the order holds in-place writes back at all (true unless a test
// shows what becomes of a power cut without it).
void HoldInPlaceWrites(bool hold);

}  // namespace mirelune
