// Windows offers no memory-backed folder that every machine has: short-lived
// work stays where its caller would put it.

#include "host/scratch_folder.h"

#include <windows.h>

namespace mirelune::platform {

std::vector<ScratchPlace> MemoryScratchPlaces() { return {}; }

MemoryFigures CurrentMemory() { return {}; }

std::optional<std::string> CreatePrivateFolder(const std::string&) {
  ::SetLastError(ERROR_NOT_SUPPORTED);
  return std::nullopt;
}

}  // namespace mirelune::platform
