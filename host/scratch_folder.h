#pragma once
// A private folder for short-lived work that must be cheap to remove: on a
// memory-backed file system when this system has one with room to spare.
//
// Removing files whose blocks a disk file system has allocated can cost
// milliseconds per file (ext4 mounted with `discard` discards each file's
// blocks as it goes), which for a thousand rewritten files outweighs the work
// done in them; on tmpfs removal costs next to nothing. Windows offers no
// such place here, so its callers keep their own.
//
// Paths crossing this interface are host paths (ANSI); the places offered
// are plain ASCII, so they are the same bytes natively.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirelune::platform {

// A folder that could hold the work.
struct ScratchPlace {
  std::string folder;         // no trailing separator
  bool memoryBacked = false;  // tmpfs: its files live in memory
  uint64_t freeBytes = 0;     // what an unprivileged user may still write there
};

struct MemoryFigures {
  uint64_t physicalBytes = 0;
  uint64_t availableBytes = 0;  // what can be taken without pushing other programs out
};

// Folders made in a place are named "mirelune-" and six characters.
inline constexpr size_t kScratchNameLength = 15;

// The first place that holds `bytes` with a margin to spare, and whose new
// folder, with a trailing separator, takes at most maxFolderText bytes; none
// when no place does. A place must be memory-backed, hold the bytes plus a
// quarter and 64 MiB, and the bytes must stay within a quarter of physical
// memory and the margined bytes within half of what is available, so that a
// large copy never crowds out the programs beside it.
std::optional<size_t> ChooseScratchPlace(const std::vector<ScratchPlace>& places, const MemoryFigures& memory,
                                         uint64_t bytes, size_t maxFolderText);

// This system's memory-backed places, by preference ($XDG_RUNTIME_DIR, the
// user's own, before /dev/shm); empty on Windows.
std::vector<ScratchPlace> MemoryScratchPlaces();
MemoryFigures CurrentMemory();

// Creates a new folder in `folder` under a unique name that nobody else's
// folder can take, which only this user may enter. Its path, or none (with
// the thread's last-error code set).
std::optional<std::string> CreatePrivateFolder(const std::string& folder);

// All of the above: a new private folder in the first memory-backed place
// that holds `bytes`, or none, and the caller works where it would otherwise.
std::optional<std::string> CreateMemoryScratchFolder(uint64_t bytes, size_t maxFolderText);

}  // namespace mirelune::platform
