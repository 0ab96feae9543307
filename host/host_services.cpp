/*
 * Gives callers one process-wide host, the installed one or else the native backend, and the
 * answers that a backend inherits for calls it does not override.
 */
#include "host/host_services.h"

#include <atomic>

namespace mirelune {

namespace {
std::atomic<HostServices*> g_installedHost{nullptr};
}  // namespace

HostHandle InvalidHandle() { return reinterpret_cast<HostHandle>(~std::uintptr_t{0}); }

HostServices& Host() {
  HostServices* host = g_installedHost.load(std::memory_order_acquire);
  return host != nullptr ? *host : NativeHost();
}

void SetHost(HostServices* host) { g_installedHost.store(host, std::memory_order_release); }

bool HostServices::GetFileAttributesA(const char* path, uint32_t* attributes) {
  FindData found;
  // A search treats * and ? as patterns, so a path holding them would yield the first match's
  // attributes.
  HostHandle search = FindFirstFileA(path, &found);
  if (search == InvalidHandle()) return false;
  *attributes = found.dwFileAttributes;
  FindClose(search);
  return true;
}

bool HostServices::GetFileIndex(HostHandle file, uint64_t* index) {
  // Kept and put back below, since GetFileIdentity may change the code even when it succeeds.
  const uint32_t error = GetLastError();
  FileIdentity identity;
  const bool known = GetFileIdentity(file, &identity);
  SetLastError(error);
  if (known) *index = identity.file;
  return known;
}

bool HostServices::SeesFileAt(const char* path) {
  (void)path;
  return false;
}

}  // namespace mirelune
