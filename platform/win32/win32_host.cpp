// The host services on Windows: each call is the Win32 or C runtime call that
// it stands for.

#include <windows.h>
#include <process.h>

#include <cstring>
#include <string>

#include "host/host_services.h"
#include "platform/win32/durable_writes.h"
#include "platform/win32/file_index.h"

namespace mirelune {
namespace {

// Only the type changes, so INVALID_HANDLE_VALUE and null pass through both conversions unaltered.
HANDLE ToHandle(HostHandle handle) { return reinterpret_cast<HANDLE>(handle); }
HostHandle FromHandle(HANDLE handle) { return reinterpret_cast<HostHandle>(handle); }

// The length counts wide units and the text needs no terminator. Zero or a negative length gives
// an empty string, so a failed conversion upstream can be passed straight in.
std::string WideToUtf8(const wchar_t* text, int length) {
  if (length <= 0) return {};
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), bytes, nullptr, nullptr);
  return result;
}

// Carries over just the attributes and the name. The name array is copied whole, terminator
// included, which the assertion on equal sizes makes valid.
void CopyFindData(const WIN32_FIND_DATAA& from, FindData* to) {
  to->dwFileAttributes = from.dwFileAttributes;
  static_assert(sizeof(to->cFileName) == sizeof(from.cFileName));
  memcpy(to->cFileName, from.cFileName, sizeof(to->cFileName));
}

// _beginthreadex wants a __stdcall routine; the trampoline keeps the engine's
// routine type free of calling conventions.
struct ThreadStart {
  ThreadProc routine;
  void* argument;
};

// Runs on the new thread and owns the block that BeginThread allocated. It is copied to the stack
// and freed before the routine starts, so nothing is left allocated however long the routine runs
// or however it ends.
unsigned __stdcall ThreadTrampoline(void* start) {
  ThreadStart copy = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  return copy.routine(copy.argument);
}

// Methods share their names with the Win32 functions they call, so the leading :: is essential:
// without it the name would resolve to the member itself. Most results pass the system's error
// code on through GetLastError, which is kept per thread and must be read before another call
// replaces it.
class Win32Host final : public HostServices {
 public:
  uint32_t GetLastError() override { return ::GetLastError(); }
  void SetLastError(uint32_t code) override { ::SetLastError(code); }

  std::string FormatSystemMessage(uint32_t code) override {
    // The wide call, so that the text reads correctly whatever the ANSI code page.
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer through this argument,
    // hence the cast of &text; LocalFree below releases it. IGNORE_INSERTS leaves marks such as %1
    // in the text, as no arguments are supplied for them. An unknown code gives length 0 and an
    // empty string.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                      FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                  nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result = (length != 0 && text != nullptr) ? WideToUtf8(text, static_cast<int>(length)) : "";
    if (text != nullptr) LocalFree(text);
    return result;
  }

  HostHandle CreateFileA(const char* path, uint32_t desiredAccess, uint32_t shareMode, uint32_t creationDisposition,
                         uint32_t flagsAndAttributes) override {
    return FromHandle(
        ::CreateFileA(path, desiredAccess, shareMode, nullptr, creationDisposition, flagsAndAttributes, nullptr));
  }

  // At the end of a file this returns true with a count of 0. With 10 bytes left and 16 asked for,
  // it returns true with 10, so callers must look at the count as well as the result.
  bool ReadFile(HostHandle file, void* buffer, uint32_t count, uint32_t* bytesRead) override {
    DWORD done = 0;
    BOOL ok = ::ReadFile(ToHandle(file), buffer, count, &done, nullptr);
    if (bytesRead != nullptr) *bytesRead = done;
    return ok != FALSE;
  }

  bool WriteFile(HostHandle file, const void* buffer, uint32_t count, uint32_t* bytesWritten) override {
    DWORD done = 0;
    BOOL ok = ::WriteFile(ToHandle(file), buffer, count, &done, nullptr);
    if (bytesWritten != nullptr) *bytesWritten = done;
    return ok != FALSE;
  }

  uint32_t SetFilePointer(HostHandle file, int32_t distanceLow, int32_t* distanceHigh, uint32_t moveMethod) override {
    // With a high part, the two halves form one signed 64-bit distance: high 1 and low 16 move by
    // 0x100000010, and one byte back needs -1 in both. Without it, the low part alone is the
    // signed distance. When a high part is used, a returned 0xFFFFFFFF can be a real position, and
    // only the last error tells it from a failure.
    LONG high = distanceHigh != nullptr ? *distanceHigh : 0;
    DWORD low = ::SetFilePointer(ToHandle(file), distanceLow, distanceHigh != nullptr ? &high : nullptr, moveMethod);
    if (distanceHigh != nullptr) *distanceHigh = high;
    return low;
  }

  uint32_t GetFileSize(HostHandle file, uint32_t* sizeHigh) override {
    DWORD high = 0;
    DWORD low = ::GetFileSize(ToHandle(file), sizeHigh != nullptr ? &high : nullptr);
    if (sizeHigh != nullptr) *sizeHigh = high;
    return low;
  }

  bool SetEndOfFile(HostHandle file) override { return ::SetEndOfFile(ToHandle(file)) != FALSE; }
  bool FlushFileBuffers(HostHandle file) override { return ::FlushFileBuffers(ToHandle(file)) != FALSE; }
  bool GetFileIdentity(HostHandle file, FileIdentity* identity) override {
    BY_HANDLE_FILE_INFORMATION facts{};
    if (::GetFileInformationByHandle(ToHandle(file), &facts) == FALSE) return false;
    identity->volume = facts.dwVolumeSerialNumber;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 2 give 0x100000002.
    identity->file = (uint64_t{facts.nFileIndexHigh} << 32) | facts.nFileIndexLow;
    return true;
  }
  bool GetFileIndex(HostHandle file, uint64_t* index) override {
    // The base class's answer is asked for only when the system query fails.
    return win32host::QueryFileIndex(ToHandle(file), index) || HostServices::GetFileIndex(file, index);
  }
  bool WriteDurably(const char* path, uint32_t disposition, const void* bytes, uint32_t count) override {
    return win32host::WriteDurably(path, disposition, bytes, count);
  }
  bool FlushToDisk(const std::vector<std::string>& paths, size_t* failedPath) override {
    return win32host::FlushToDisk(paths, failedPath);
  }

  // Search handles from FindFirstFileA do not belong here; they are closed with FindClose.
  bool CloseHandle(HostHandle handle) override { return ::CloseHandle(ToHandle(handle)) != FALSE; }

  bool CopyFileA(const char* existingPath, const char* newPath, bool failIfExists) override {
    return ::CopyFileA(existingPath, newPath, failIfExists ? TRUE : FALSE) != FALSE;
  }

  bool CreateDirectoryA(const char* path) override { return ::CreateDirectoryA(path, nullptr) != FALSE; }
  bool DeleteFileA(const char* path) override { return ::DeleteFileA(path) != FALSE; }
  bool RemoveDirectoryA(const char* path) override { return ::RemoveDirectoryA(path) != FALSE; }
  bool MoveFileExA(const char* existingPath, const char* newPath, uint32_t flags) override {
    return ::MoveFileExA(existingPath, newPath, flags) != FALSE;
  }

  HostHandle FindFirstFileA(const char* pattern, FindData* data) override {
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA(pattern, &found);
    // On failure the caller's data stays untouched and the invalid handle is returned as it is.
    if (search != INVALID_HANDLE_VALUE) CopyFindData(found, data);
    return FromHandle(search);
  }

  bool FindNextFileA(HostHandle search, FindData* data) override {
    WIN32_FIND_DATAA found;
    // False means either the end of the listing or an error; the last error is ERROR_NO_MORE_FILES
    // at a normal end.
    if (!::FindNextFileA(ToHandle(search), &found)) return false;
    CopyFindData(found, data);
    return true;
  }

  bool FindClose(HostHandle search) override { return ::FindClose(ToHandle(search)) != FALSE; }
  bool GetFileAttributesA(const char* path, uint32_t* attributes) override {
    const DWORD found = ::GetFileAttributesA(path);
    if (found == INVALID_FILE_ATTRIBUTES) return false;
    *attributes = found;
    return true;
  }
  // A folder at the path counts as no file. The thread's last error is saved and put back, so a
  // caller can ask this between a failed call and reading its error.
  bool SeesFileAt(const char* path) override {
    const DWORD error = ::GetLastError();
    const DWORD found = ::GetFileAttributesA(path);
    ::SetLastError(error);
    return found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  HostHandle CreateEventA(bool manualReset, bool initialState, const char* name) override {
    // A null name makes an unnamed event. If a named one already exists, it is opened instead, and
    // its present state wins over the two flags.
    return FromHandle(::CreateEventA(nullptr, manualReset, initialState, name));
  }
  bool SetEvent(HostHandle event) override { return ::SetEvent(ToHandle(event)) != FALSE; }
  bool ResetEvent(HostHandle event) override { return ::ResetEvent(ToHandle(event)) != FALSE; }
  uint32_t WaitForSingleObject(HostHandle object, uint32_t milliseconds) override {
    return ::WaitForSingleObject(ToHandle(object), milliseconds);
  }

  HostHandle BeginThread(ThreadProc routine, void* argument, uint32_t* threadId) override {
    auto* start = new ThreadStart{routine, argument};
    // The id goes straight into the caller's field, as _beginthreadex stores
    // it before the new thread can look at it.
    static_assert(sizeof(unsigned) == sizeof(uint32_t));
    uintptr_t thread = _beginthreadex(nullptr, 0, &ThreadTrampoline, start, 0, reinterpret_cast<unsigned*>(threadId));
    // _beginthreadex reports failure as 0, not -1. The trampoline never ran, so the block is still
    // owned here and must be freed. On success the caller owns the returned handle and has to
    // close it.
    if (thread == 0) {
      delete start;
      return nullptr;
    }
    return reinterpret_cast<HostHandle>(thread);
  }

  std::string AnsiToUtf8(std::string_view ansi) override {
    if (ansi.empty()) return {};
    int length = static_cast<int>(ansi.size());
    // No strict flag here: bytes without a mapping are replaced rather than refused, so the text
    // can still be shown.
    int wide = MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, nullptr, 0);
    std::wstring text(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, text.data(), wide);
    return WideToUtf8(text.data(), wide);
  }
};

}  // namespace

// Every call returns the same object, created on first use; the language makes that initialization
// happen once even when threads race to it.
HostServices& NativeHost() {
  // Never destroyed: the thread record's destructor still closes its handle at exit.
  static Win32Host* host = new Win32Host;
  return *host;
}

}  // namespace mirelune
