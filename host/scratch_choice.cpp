// Which memory-backed place takes short-lived work: the same rule on every
// system, over the figures that the platform's own file gathers.

#include "host/scratch_folder.h"

#include <algorithm>

namespace mirelune::platform {

namespace {

constexpr uint64_t kFixedMargin = uint64_t{64} << 20;

// Host paths are ANSI; plain ASCII is the same bytes on every code page, and
// a backslash would be taken for a separator.
bool IsPlainAscii(const std::string& folder) {
  return std::all_of(folder.begin(), folder.end(), [](char c) { return c > ' ' && c < 0x7F && c != '\\'; });
}

}  // namespace

std::optional<size_t> ChooseScratchPlace(const std::vector<ScratchPlace>& places, const MemoryFigures& memory,
                                         uint64_t bytes, size_t maxFolderText) {
  // Figures that would overflow hold nothing anyway.
  if (bytes > (uint64_t{1} << 60)) return std::nullopt;
  const uint64_t margined = bytes + bytes / 4 + kFixedMargin;
  if (bytes > memory.physicalBytes / 4 || margined > memory.availableBytes / 2) return std::nullopt;
  for (size_t i = 0; i < places.size(); ++i) {
    const ScratchPlace& place = places[i];
    if (!place.memoryBacked || place.folder.empty() || !IsPlainAscii(place.folder)) continue;
    if (place.folder.size() + 1 + kScratchNameLength + 1 > maxFolderText) continue;
    if (margined > place.freeBytes) continue;
    return i;
  }
  return std::nullopt;
}

std::optional<std::string> CreateMemoryScratchFolder(uint64_t bytes, size_t maxFolderText) {
  const std::vector<ScratchPlace> places = MemoryScratchPlaces();
  if (places.empty()) return std::nullopt;
  const std::optional<size_t> chosen = ChooseScratchPlace(places, CurrentMemory(), bytes, maxFolderText);
  if (!chosen) return std::nullopt;
  return CreatePrivateFolder(places[*chosen].folder);
}

}  // namespace mirelune::platform
