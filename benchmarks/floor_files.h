#pragma once
// The file calls of the whole-run floor (update_floor.cpp), with the plain
// calls of each system: POSIX descriptors natively, Win32 handles in the
// Windows build, so that the Windows program is measured under Wine against
// the same work done with the calls Windows offers. Paths are UTF-8; any
// failure ends the program, since a floor that did less than its work would
// be no floor.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace mirelune::floor_files {

[[noreturn]] inline void Fail(const std::string& what) {
#ifdef _WIN32
  std::fprintf(stderr, "%s: error %lu\n", what.c_str(), static_cast<unsigned long>(::GetLastError()));
#else
  std::perror(what.c_str());
#endif
  std::exit(1);
}

#ifdef _WIN32

using File = HANDLE;
inline constexpr char kSeparator = '\\';

inline std::wstring Wide(const std::string& utf8) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

inline File Open(const std::string& path, DWORD access, DWORD disposition) {
  File file = CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail("open " + path);
  return file;
}

inline File OpenForReading(const std::string& path) { return Open(path, GENERIC_READ, OPEN_EXISTING); }
inline File OpenForChanging(const std::string& path) { return Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING); }
inline File CreateEmpty(const std::string& path) { return Open(path, GENERIC_WRITE, CREATE_ALWAYS); }
inline File OpenForAppending(const std::string& path) { return Open(path, FILE_APPEND_DATA, OPEN_EXISTING); }
inline File OpenForReadingAndAppending(const std::string& path) {
  return Open(path, GENERIC_READ | FILE_APPEND_DATA, OPEN_EXISTING);
}

inline uint64_t SizeOf(File file, const std::string& what) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) Fail("size " + what);
  return static_cast<uint64_t>(size.QuadPart);
}

inline OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

inline size_t ReadAt(File file, char* to, size_t count, uint64_t offset) {
  OVERLAPPED at = At(offset);
  DWORD got = 0;
  if (!ReadFile(file, to, static_cast<DWORD>(count), &got, &at)) return 0;
  return got;
}

inline size_t WriteAt(File file, const char* from, size_t count, uint64_t offset) {
  OVERLAPPED at = At(offset);
  DWORD done = 0;
  if (!WriteFile(file, from, static_cast<DWORD>(count), &done, &at)) return 0;
  return done;
}

inline bool Append(File file, const char* from, size_t count) {
  DWORD done = 0;
  return WriteFile(file, from, static_cast<DWORD>(count), &done, nullptr) && done == count;
}

inline void Close(File file) { CloseHandle(file); }

// The durable floor on Windows: each written file is flushed on its own
// (a volume's flush needs administrator rights), and nothing is left for the end.
inline constexpr bool kFlushesEachFile = true;
inline void FlushEach(File file, const std::string& what) {
  if (!FlushFileBuffers(file)) Fail("flush " + what);
}
inline void FlushAtEnd(const std::string&) {}

#else

using File = int;
inline constexpr char kSeparator = '/';

inline File Open(const std::string& path, int flags) {
  File file = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (file < 0) Fail("open " + path);
  return file;
}

inline File OpenForReading(const std::string& path) { return Open(path, O_RDONLY); }
inline File OpenForChanging(const std::string& path) { return Open(path, O_RDWR); }
inline File CreateEmpty(const std::string& path) { return Open(path, O_WRONLY | O_CREAT | O_TRUNC); }
inline File OpenForAppending(const std::string& path) { return Open(path, O_WRONLY | O_APPEND); }
inline File OpenForReadingAndAppending(const std::string& path) { return Open(path, O_RDWR | O_APPEND); }

inline uint64_t SizeOf(File file, const std::string& what) {
  struct stat info {};
  if (::fstat(file, &info) != 0) Fail("stat " + what);
  return static_cast<uint64_t>(info.st_size);
}

inline size_t ReadAt(File file, char* to, size_t count, uint64_t offset) {
  ssize_t got = ::pread(file, to, count, static_cast<off_t>(offset));
  return got > 0 ? static_cast<size_t>(got) : 0;
}

inline size_t WriteAt(File file, const char* from, size_t count, uint64_t offset) {
  ssize_t done = ::pwrite(file, from, count, static_cast<off_t>(offset));
  return done > 0 ? static_cast<size_t>(done) : 0;
}

inline bool Append(File file, const char* from, size_t count) {
  return ::write(file, from, count) == static_cast<ssize_t>(count);
}

inline void Close(File file) { ::close(file); }

// The durable floor on Linux: no file on its own, one flush at the end of
// the whole file system that holds folder, which sends what the kernel
// still holds of every file written there to the disk.
inline constexpr bool kFlushesEachFile = false;
inline void FlushEach(File, const std::string&) {}
inline void FlushAtEnd(const std::string& folder) {
  File handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (handle < 0) Fail("open " + folder);
  if (::syncfs(handle) != 0) Fail("syncfs " + folder);
  ::close(handle);
}

#endif

// Reads or writes exactly count bytes at offset, or ends the program.
inline void ReadExactly(File file, char* to, size_t count, uint64_t offset, const std::string& what) {
  while (count > 0) {
    const size_t got = ReadAt(file, to, count, offset);
    if (got == 0) Fail("read " + what);
    to += got;
    offset += got;
    count -= got;
  }
}

inline void WriteExactly(File file, const char* from, size_t count, uint64_t offset, const std::string& what) {
  while (count > 0) {
    const size_t done = WriteAt(file, from, count, offset);
    if (done == 0) Fail("write " + what);
    from += done;
    offset += done;
    count -= done;
  }
}

}  // namespace mirelune::floor_files
