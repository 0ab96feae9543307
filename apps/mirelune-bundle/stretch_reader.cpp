/*
 * Reads and compares parts of files through two fixed buffers and a small cache of open files.
 * Read and Equal both go through ReadAt, which gets its handle from OpenFile and notes the path of
 * a failure.
 */
#include "apps/mirelune-bundle/stretch_reader.h"

#include <algorithm>
#include <cstring>

#include "archive/archive_errors.h"
#include "host/host_services.h"
#include "host/win32_constants.h"

namespace mirelune::bundle {

namespace w = win32;

StretchReader::StretchReader() : left_(new uint8_t[kPiece]), right_(new uint8_t[kPiece]) {}
StretchReader::~StretchReader() = default;

void StretchReader::CloseAll() {
  for (Slot& slot : slots_) {
    slot.file.reset();
    slot.path.clear();
  }
}

// The pointer stays valid only until the slot is reused or CloseAll is called.
CFileHandle* StretchReader::OpenFile(const std::string& path, uint32_t* error) {
  Slot* oldest = &slots_[0];
  for (Slot& slot : slots_) {
    if (slot.file && slot.path == path) {
      slot.lastUse = ++uses_;
      return slot.file.get();
    }
    // Picks an empty slot if there is one, else the least recently used: with last uses 5, 2, 9
    // and 7 the second is replaced.
    if (!slot.file || slot.lastUse < oldest->lastUse) oldest = &slot;
  }
  auto file = std::make_unique<CFileHandle>();
  if (!file->OpenForRead(path.c_str())) {
    *error = archive::LastErrorOr(w::kErrorFileNotFound);
    return nullptr;
  }
  oldest->file = std::move(file);
  oldest->path = path;
  oldest->lastUse = ++uses_;
  return oldest->file.get();
}

uint32_t StretchReader::ReadAt(const Stretch& stretch, uint64_t position, uint8_t* buffer, uint32_t count) {
  uint32_t error = 0;
  CFileHandle* file = OpenFile(stretch.path, &error);
  // Seeks on each read, because stretches of one file share a handle and its position is wherever
  // the last read ended.
  if (file != nullptr) error = archive::SeekTo(*file, stretch.offset + position);
  if (error == 0) error = archive::ReadExactly(*file, buffer, count, w::kErrorHandleEof);
  if (error != 0) failedPath_ = stretch.path;
  return error;
}

uint32_t StretchReader::Read(const Stretch& stretch, const Sink& sink) {
  // A stretch of 2.5 MiB arrives in pieces of 1, 1 and 0.5 MiB; an empty one never opens its file
  // or calls sink.
  for (uint64_t done = 0; done < stretch.size;) {
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(kPiece, stretch.size - done));
    if (uint32_t error = ReadAt(stretch, done, left_.get(), count)) return error;
    if (uint32_t error = sink(left_.get(), count)) return error;
    done += count;
  }
  return 0;
}

uint32_t StretchReader::Equal(const Stretch& a, const Stretch& b, bool* equal) {
  *equal = false;
  // Different sizes settle the answer without opening a file. A return of 0 with *equal false
  // means a difference, not an error.
  if (a.size != b.size) return 0;
  for (uint64_t done = 0; done < a.size;) {
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(kPiece, a.size - done));
    if (uint32_t error = ReadAt(a, done, left_.get(), count)) return error;
    if (uint32_t error = ReadAt(b, done, right_.get(), count)) return error;
    if (std::memcmp(left_.get(), right_.get(), count) != 0) return 0;
    done += count;
  }
  *equal = true;
  return 0;
}

}  // namespace mirelune::bundle
