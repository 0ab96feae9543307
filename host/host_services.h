#pragma once
// The operating-system services that the engine and the archive code rely on,
// behind one interface. The calls keep the shape and the contract of the Win32
// calls they stand for (CreateFileA, ReadFile, ..., GetLastError), so the
// Windows backend is a thin pass-through and the POSIX backend reproduces the
// Win32 behaviour the update relies on. Paths are byte strings in the ANSI
// code page (Shift-JIS), never converted by the engine.
//
// Host() is also the seam for fault injection: a test can install a host that
// wraps the native one and makes chosen calls fail.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirelune {

// A handle to a host object (file, search, event or thread). On Windows the
// value is the system's HANDLE.
struct HostObject;
using HostHandle = HostObject*;

// INVALID_HANDLE_VALUE: what CreateFileA and FindFirstFileA give on failure.
HostHandle InvalidHandle();

struct FindData {
  uint32_t dwFileAttributes = 0;
  char cFileName[260] = {};  // ANSI bytes, like WIN32_FIND_DATAA
};

// What tells one file from another whatever path reached it: the same file
// opened under two spellings, or through a link, has one identity. On
// Windows the volume serial number and the file index of
// GetFileInformationByHandle; on POSIX the device and the inode.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The form of a routine started by BeginThread (_beginthreadex).
using ThreadProc = unsigned (*)(void* argument);

class HostServices {
 public:
  virtual ~HostServices() = default;

  // The calling thread's last-error code.
  virtual uint32_t GetLastError() = 0;
  virtual void SetLastError(uint32_t code) = 0;

  // FormatMessage(FROM_SYSTEM | IGNORE_INSERTS, LANG_USER_DEFAULT) in UTF-8,
  // with the system's own line end; empty when the system has no text.
  virtual std::string FormatSystemMessage(uint32_t code) = 0;

  // Files. Flags, dispositions and results as in Win32; a failed open gives
  // InvalidHandle() and sets the last-error code.
  virtual HostHandle CreateFileA(const char* path, uint32_t desiredAccess, uint32_t shareMode,
                                 uint32_t creationDisposition, uint32_t flagsAndAttributes) = 0;
  virtual bool ReadFile(HostHandle file, void* buffer, uint32_t count, uint32_t* bytesRead) = 0;
  virtual bool WriteFile(HostHandle file, const void* buffer, uint32_t count, uint32_t* bytesWritten) = 0;
  // Returns the new low 32 bits (the high half through distanceHigh when given),
  // or INVALID_SET_FILE_POINTER with the last-error code set.
  virtual uint32_t SetFilePointer(HostHandle file, int32_t distanceLow, int32_t* distanceHigh, uint32_t moveMethod) = 0;
  virtual uint32_t GetFileSize(HostHandle file, uint32_t* sizeHigh) = 0;
  // Cuts the file at the current position.
  virtual bool SetEndOfFile(HostHandle file) = 0;
  // Sends what was written through the handle on to the disk before it
  // returns: a file that is renamed into place afterwards is complete there.
  virtual bool FlushFileBuffers(HostHandle file) = 0;
  // Appends count bytes at the end of the file at path and sends them on to
  // the disk before it returns, together with the file's name in its folder
  // when the call creates the file: a record that must be on disk before
  // anything else is written. creationDisposition is CREATE_NEW (a new file;
  // ERROR_FILE_EXISTS when the name is taken) or OPEN_EXISTING. A failed
  // call leaves no file that it created.
  virtual bool WriteDurably(const char* path, uint32_t creationDisposition, const void* bytes, uint32_t count) = 0;
  // Sends everything written so far to the files at paths, and their names
  // in their folders, on to the disk: once it returns true, a power cut can
  // take none of it back. The backend takes the cheapest sound way (one
  // flush of each file system that holds them, or one flush per file). False
  // with the last-error code; *failedPath (when given) is then the index of
  // the path the failure concerns.
  virtual bool FlushToDisk(const std::vector<std::string>& paths, size_t* failedPath) = 0;
  // The identity of the file that a handle has open. False when the system
  // cannot tell (a caller then goes by the path), as the hosts that do not
  // say otherwise answer.
  virtual bool GetFileIdentity(HostHandle file, FileIdentity* identity) {
    (void)file;
    (void)identity;
    return false;
  }
  // The file part of that identity alone: the number the file system gives
  // the file, without its volume. Two handles with other indexes have other
  // files open. Windows finds a volume's serial through the mount manager,
  // which under Wine is a round trip to another process, and tells the index
  // alone for a hundredth of that; hosts that do not say otherwise answer
  // from GetFileIdentity. The last-error code is left as it was.
  virtual bool GetFileIndex(HostHandle file, uint64_t* index);
  // Closes any handle: file, event or thread (not a search: FindClose).
  virtual bool CloseHandle(HostHandle handle) = 0;
  virtual bool CopyFileA(const char* existingPath, const char* newPath, bool failIfExists) = 0;

  // Folders and removal: the engine never creates a folder, and deletes only
  // a file that its own failed attempt had just created; tools and tests
  // build install folders with these.
  virtual bool CreateDirectoryA(const char* path) = 0;
  virtual bool DeleteFileA(const char* path) = 0;
  // An empty folder only (ERROR_DIR_NOT_EMPTY otherwise).
  virtual bool RemoveDirectoryA(const char* path) = 0;
  // Renames a file or a folder. Of MoveFileExA's flags only
  // MOVEFILE_REPLACE_EXISTING (a file in the way is replaced in one step,
  // never a folder) and MOVEFILE_WRITE_THROUGH (the rename itself is on disk
  // when the call returns) are used; without the first, a name in the way
  // gives ERROR_ALREADY_EXISTS. A file that another open holds cannot be
  // renamed or replaced. Tools write a new file beside its target and move
  // it over the target only once it is complete, so that an interruption
  // leaves either the old file or the new one.
  virtual bool MoveFileExA(const char* existingPath, const char* newPath, uint32_t flags) = 0;

  // Directory search with * and ? patterns.
  virtual HostHandle FindFirstFileA(const char* pattern, FindData* data) = 0;
  virtual bool FindNextFileA(HostHandle search, FindData* data) = 0;
  virtual bool FindClose(HostHandle search) = 0;
  // The attributes of the file or folder at path (no wildcards), for a
  // question of existence: false with the code (ERROR_FILE_NOT_FOUND,
  // ERROR_PATH_NOT_FOUND, ...) when there is none. Hosts that do not say
  // otherwise answer with a search for the path: Windows answers it without
  // opening the folder, which under Wine costs a fraction of a search.
  virtual bool GetFileAttributesA(const char* path, uint32_t* attributes);
  // Whether the host can tell at once, without a search, that path (one
  // name, no wildcards) is a file and not a folder. False when it is not or
  // when the host cannot tell, and the caller then searches. A file shown
  // here is one a search for the path finds, save in a folder whose listing
  // is denied while its files may still be read. Hosts that do not say
  // otherwise never tell; Windows asks the file's attributes, which costs it
  // a fraction of a search. The last-error code is left as it was.
  virtual bool SeesFileAt(const char* path);

  // Events. CreateEventA gives a null handle on failure.
  virtual HostHandle CreateEventA(bool manualReset, bool initialState, const char* name) = 0;
  virtual bool SetEvent(HostHandle event) = 0;
  virtual bool ResetEvent(HostHandle event) = 0;
  // Waits on an event or on a thread (signalled once the thread has ended).
  virtual uint32_t WaitForSingleObject(HostHandle object, uint32_t milliseconds) = 0;

  // _beginthreadex: starts routine(argument) at once; null when no thread started.
  virtual HostHandle BeginThread(ThreadProc routine, void* argument, uint32_t* threadId) = 0;

  // ANSI-code-page bytes (paths, list fields) as UTF-8, for display only.
  virtual std::string AnsiToUtf8(std::string_view ansi) = 0;
};

// The host that the engine uses: the native one unless a test installed another.
HostServices& Host();
// Installs a host (nullptr restores the native one). Not thread-safe: call it
// while no worker runs.
void SetHost(HostServices* host);
// The platform's own host, defined by the backend (platform/<system>/) that
// is built into the host library.
HostServices& NativeHost();

}  // namespace mirelune
