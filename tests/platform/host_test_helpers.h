#pragma once
// Small helpers for the host-service tests: one-line opens that report the
// last-error code, and a search that collects every match.

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_services.h"
#include "host/win32_constants.h"

namespace mirelune::testing {

// Closes a handle at the end of a scope.
class ScopedHandle {
 public:
  explicit ScopedHandle(HostHandle handle) : handle_(handle) {}
  ~ScopedHandle() {
    if (Valid()) NativeHost().CloseHandle(handle_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HostHandle Get() const { return handle_; }
  bool Valid() const { return handle_ != InvalidHandle() && handle_ != nullptr; }

 private:
  HostHandle handle_;
};

struct OpenOutcome {
  bool opened = false;
  uint32_t error = 0;
};

inline constexpr uint32_t kReadWrite = win32::kGenericRead | win32::kGenericWrite;

// Opens, notes the outcome and the last-error code (preset to a marker, so a
// call that leaves it alone shows), and closes again.
inline OpenOutcome TryOpen(const std::string& path, uint32_t access, uint32_t share, uint32_t disposition) {
  HostServices& host = NativeHost();
  host.SetLastError(12345);
  HostHandle handle = host.CreateFileA(path.c_str(), access, share, disposition, win32::kFileAttributeNormal);
  OpenOutcome outcome{handle != InvalidHandle(), host.GetLastError()};
  if (outcome.opened) host.CloseHandle(handle);
  return outcome;
}

inline HostHandle Open(const std::string& path, uint32_t access, uint32_t share, uint32_t disposition) {
  return NativeHost().CreateFileA(path.c_str(), access, share, disposition, win32::kFileAttributeNormal);
}

struct FoundEntry {
  std::string name;
  bool isDirectory;
  bool operator==(const FoundEntry&) const = default;
};

struct SearchOutcome {
  bool found = false;
  uint32_t error = 0;  // of the failed FindFirstFileA, or of the last FindNextFileA
  std::vector<FoundEntry> entries;
};

inline SearchOutcome FindAll(const std::string& pattern) {
  HostServices& host = NativeHost();
  SearchOutcome outcome;
  FindData data;
  host.SetLastError(12345);
  HostHandle search = host.FindFirstFileA(pattern.c_str(), &data);
  if (search == InvalidHandle()) {
    outcome.error = host.GetLastError();
    return outcome;
  }
  outcome.found = true;
  do {
    outcome.entries.push_back({data.cFileName, (data.dwFileAttributes & win32::kFileAttributeDirectory) != 0});
  } while (host.FindNextFileA(search, &data));
  outcome.error = host.GetLastError();
  host.FindClose(search);
  return outcome;
}

}  // namespace mirelune::testing
