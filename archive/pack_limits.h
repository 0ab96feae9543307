#pragma once
// The bounds within which this system writes archives. Offsets and sizes are
// 32-bit fields; the game's reader takes the offsets of entries and names as
// signed, so an entry is never placed at 2 GiB or beyond, as an insertion
// never places one.

#include <cstdint>

#include "archive/pack_format.h"

namespace mirelune::archive {

inline constexpr uint64_t kMaxAddedOffset = 0x7FFFFFFF;
inline constexpr uint64_t kMaxEntrySize = 0xFFFFFFFF;
inline constexpr uint64_t kMaxIndexOffset = 0xFFFFFFFF;
inline constexpr uint64_t kMaxRecords = 0xFFFFFFFF / sizeof(PackIndexEntry);

}  // namespace mirelune::archive
