#pragma once
// Whole-file contents as the write actions compare them: one buffer of the
// content's length plus one byte, lengths below 4 GiB.

#include <cstdint>
#include <memory>

class CPackFile;

namespace mirelune {

struct FileContent {
  std::unique_ptr<uint8_t[]> data;  // length + 1 bytes; the spare byte is never compared or written
  uint32_t length = 0;
};

enum class ReadResult {
  kRead,        // content holds the file's bytes
  kCannotOpen,  // the open failed; the last-error code is the open's
  kFailed,      // opened but not read whole: too large (4 GiB or more), no memory, or a read error
};

// Opens path for reading (shared for reading, existing only), takes its size,
// and reads it with one read call.
ReadResult ReadWholeFile(const char* path, FileContent& content);

// The content of sourceName: the entry of that name in pack (the current pack;
// may be null) when there is one, else the loose file relative to the current
// directory. fromPack tells which. False when neither could be read; the
// last-error code then tells why.
bool ReadSourceContent(CPackFile* pack, const char* sourceName, FileContent& content, bool& fromPack);

// Equal length, then equal bytes.
bool SameContent(const FileContent& a, const FileContent& b);

}  // namespace mirelune
