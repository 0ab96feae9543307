#pragma once
// What a destination held before an attempt overwrites it, kept so that a
// failed write can put it back and a failed attempt never leaves a
// half-written file behind.
//
// A content of up to archive::kHeldContentLimit bytes is read whole and held in
// memory. A larger one is compared where it lies, and copied aside (beside
// it, as "<name>~0" to "<name>~9", never over an existing file) just before
// it is overwritten: the memory of a run stays bounded whatever the sizes of
// its files.

#include <cstdint>
#include <string>

#include "archive/content_stream.h"
#include "engine/file_content.h"

namespace mirelune {

class PreviousContent {
 public:
  PreviousContent() = default;
  ~PreviousContent();
  PreviousContent(const PreviousContent&) = delete;
  PreviousContent& operator=(const PreviousContent&) = delete;

  // Opens the destination (shared for reading, existing only) and reads it
  // whole when it is small enough. The last-error code tells why on anything
  // but kRead; a file of 4 GiB - 1 bytes or more fails with
  // ERROR_FILE_TOO_LARGE.
  ReadResult Read(const char* path);
  // A destination that did not exist: a failed write removes what it left.
  void SetAbsent();
  // A destination that could not be read: a failed write leaves it empty.
  void SetEmpty();

  uint32_t Length() const { return length_; }
  // Reads a source opened at its start whole into memory beside the held
  // content, when both fit the held size together: the comparison and the
  // write then take it from there, and its file is read once. False, with
  // the read's code as the last-error code, when that read fails; a source
  // that does not fit is left to be read in pieces.
  bool HoldBeside(archive::ContentStream& source);
  // Compares with a source opened at its start. On a failed read (either
  // side) the last-error code is the read's.
  archive::Comparison CompareWith(archive::ContentStream& source);

  // Just before the destination is overwritten: a content that is not held
  // is copied aside. False with the copy's code when it could not be.
  bool Keep(const char* path);
  // After a failed write: the previous content goes back (or the file goes,
  // when there was none). Best effort: the caller reports the write's code.
  // A copy aside that could not be put back stays where it is.
  void Restore(const char* path);

 private:
  enum class Kind { kNone, kAbsent, kEmpty, kHeld, kInPlace };
  void DropAside();

  Kind kind_ = Kind::kNone;
  const uint8_t* held_ = nullptr;
  uint32_t length_ = 0;
  archive::ContentStream stream_;  // a content not held, while it is compared
  std::string aside_;              // its copy, once made
};

}  // namespace mirelune
