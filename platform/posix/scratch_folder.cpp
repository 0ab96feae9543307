// Memory-backed places on POSIX: tmpfs folders that this user may write to,
// with the room statvfs reports; memory figures from the kernel.

#include "host/scratch_folder.h"

#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "platform/posix/last_error.h"

namespace mirelune::platform {

namespace {

constexpr long kTmpfsMagic = 0x01021994;  // statfs f_type, as in <linux/magic.h>

std::optional<ScratchPlace> PlaceIn(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // A relative or empty setting names no place that stays put.
  if (folder.empty() || folder[0] != '/') return std::nullopt;
  struct statfs kind {};
  struct statvfs room {};
  if (::statfs(folder.c_str(), &kind) != 0 || ::statvfs(folder.c_str(), &room) != 0) return std::nullopt;
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::nullopt;
  ScratchPlace place;
  place.folder = std::move(folder);
  place.memoryBacked = static_cast<long>(kind.f_type) == kTmpfsMagic;
  place.freeBytes = static_cast<uint64_t>(room.f_bavail) * room.f_frsize;
  return place;
}

// MemAvailable counts the page cache that can be dropped, which the free
// page count does not; the latter stands in on kernels without it.
uint64_t AvailableMemory() {
  std::ifstream info("/proc/meminfo");
  std::string key;
  uint64_t kib = 0;
  std::string unit;
  while (info >> key >> kib) {
    std::getline(info, unit);
    if (key == "MemAvailable:") return kib * 1024;
  }
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
}

}  // namespace

std::vector<ScratchPlace> MemoryScratchPlaces() {
  std::vector<ScratchPlace> places;
  std::vector<std::string> folders;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) folders.emplace_back(runtime);
  folders.emplace_back("/dev/shm");
  for (std::string& folder : folders) {
    std::optional<ScratchPlace> place = PlaceIn(std::move(folder));
    if (place && place->memoryBacked) places.push_back(std::move(*place));
  }
  return places;
}

MemoryFigures CurrentMemory() {
  MemoryFigures memory;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) memory.physicalBytes = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
  memory.availableBytes = AvailableMemory();
  return memory;
}

std::optional<std::string> CreatePrivateFolder(const std::string& folder) {
  // mkdtemp creates the folder new (never one that exists) with mode 0700.
  std::string pattern = folder + "/mirelune-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    posix::FailWithErrno(errno);
    return std::nullopt;
  }
  return pattern;
}

}  // namespace mirelune::platform
