#pragma once
// A content read from its start in pieces: a loose file, or an entry of an
// archive. The update compares and copies contents piece by piece through it,
// so that the memory it needs does not grow with the files it handles.

#include <cstdint>

#include "archive/file_handle.h"

class CPackFile;

namespace mirelune::archive {

// The size of the pieces contents are read, compared and written in.
inline constexpr uint32_t kContentPiece = 1u << 20;
// The largest content held whole in memory where a copy of it is needed (a
// destination's previous content, the source of an insertion); larger ones
// are read in pieces where they lie.
inline constexpr uint32_t kHeldContentLimit = 32u << 20;

enum class OpenResult {
  kOpened,
  kCannotOpen,  // the open failed: the code is the open's
  kFailed,      // opened, but its length cannot be had or is too large
};

class ContentStream {
 public:
  ContentStream() = default;
  ContentStream(const ContentStream&) = delete;
  ContentStream& operator=(const ContentStream&) = delete;

  // A loose file: read access, shared for reading, existing only. A file
  // longer than maxLength is refused with ERROR_FILE_TOO_LARGE. `error`
  // receives the code of a result other than kOpened.
  OpenResult OpenFile(const char* path, uint64_t maxLength, uint32_t& error);
  // The entry of pack that the name matches first. 0, or the code
  // CPackFile::ReadEntry fails with. `opened`, when given, is the caller's
  // handle on the pack's file, open for reading: the stream takes it over
  // (it is closed on return either way) instead of opening the file again.
  uint32_t OpenPackEntry(CPackFile& pack, const char* name, CFileHandle* opened = nullptr);

  uint32_t Length() const { return length_; }
  bool IsPackEntry() const { return packEntry_; }

  // Reads the whole content from its start into `to` (room for Length()
  // bytes), in pieces as a comparison reads it, and closes the file: every
  // later read is served from there, so a content compared and then written
  // is read from its file once. 0, or the code of the failing read
  // (`fallback` when it had none). A loose file that has become shorter is
  // held as far as it reads.
  uint32_t Hold(uint8_t* to, uint32_t fallback);
  // The held bytes and their count; null when the content is not held.
  const uint8_t* HeldData() const { return held_; }
  uint32_t HeldLength() const { return heldLength_; }

  // Reads the next piece of at most count bytes. 0, or the read's code
  // (`fallback` when the read failed without one). *got below count means
  // that the content ends there: a loose file that has become shorter ends
  // where its read ends, as one whole-file read would; an entry of an archive
  // must be read in full (ERROR_HANDLE_EOF otherwise), as ReadEntry reads it.
  uint32_t Read(void* buffer, uint32_t count, uint32_t* got, uint32_t fallback);
  // Back to the start of the content.
  uint32_t Rewind();
  void Close();

 private:
  CFileHandle file_;
  uint64_t start_ = 0;
  uint32_t length_ = 0;
  uint32_t position_ = 0;
  bool packEntry_ = false;
  const uint8_t* held_ = nullptr;
  uint32_t heldLength_ = 0;
};

// One buffer of kContentPiece bytes per thread and slot, kept by the thread
// until it gives its buffers back, so that no piece costs an allocation; null
// when there is no memory. Slot 0 and 1 are for the two sides of a comparison.
uint8_t* PieceBuffer(int slot);
// A buffer of at least `size` bytes (at most kHeldContentLimit), kept by the
// thread and reused; null when there is no memory. Its first `keep` bytes
// stay as they were when it has to grow (it may move).
uint8_t* HeldBuffer(uint32_t size, uint32_t keep = 0);
// Gives the calling thread's held buffer and pieces back; the next use takes
// new ones. They are not given back when a thread ends: a thread that used
// them other than the process's first gives them back before it ends,
// through ScopedThreadBuffers.
void ReleaseThreadBuffers();

// Gives the thread's buffers back at the end of the scope: the first object
// of a thread's routine.
class ScopedThreadBuffers {
 public:
  ScopedThreadBuffers() = default;
  ScopedThreadBuffers(const ScopedThreadBuffers&) = delete;
  ScopedThreadBuffers& operator=(const ScopedThreadBuffers&) = delete;
  ~ScopedThreadBuffers() { ReleaseThreadBuffers(); }
};

enum class Comparison {
  kSame,
  kDifferent,
  kLeftFailed,   // a read of the left content failed; `error` says why
  kRightFailed,  // the same for the right content
};

// Compares `length` bytes held in memory (left) with a content read in pieces
// from its start (right): lengths first, then the bytes, stopping at the
// first difference. A content that ends before its length is different.
Comparison CompareWithHeld(const uint8_t* held, uint32_t length, ContentStream& right, uint32_t& error);
// The same for two contents read in pieces.
Comparison CompareStreams(ContentStream& left, ContentStream& right, uint32_t& error);

}  // namespace mirelune::archive
