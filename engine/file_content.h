#pragma once
// Contents as the write actions and the plan read and compare them: a source
// (an entry of the current pack, else a loose file) read in pieces, lengths
// below 4 GiB.

#include <cstdint>

#include "archive/content_stream.h"

class CPackFile;

namespace mirelune {

// Whole-file contents of at most 4 GiB - 2 bytes: a content's length and the
// spare byte after it must fit 32 bits.
inline constexpr uint64_t kMaxContentLength = 0xFFFFFFFEu;

enum class ReadResult {
  kRead,        // content holds the file's bytes
  kCannotOpen,  // the open failed; the last-error code is the open's
  kFailed,      // opened but not read whole: too large (4 GiB or more), no memory, or a read error
};

// Opens the source sourceName: the entry of that name in pack (the current
// pack; may be null) when there is one and it can be read, else the loose file
// relative to the current directory. fromPack tells which. False when neither
// could be opened; the last-error code then tells why.
bool OpenSourceContent(CPackFile* pack, const char* sourceName, archive::ContentStream& content, bool& fromPack);

}  // namespace mirelune
