#include "archive/content_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "archive/archive_errors.h"
#include "archive/pack_file.h"
#include "host/host_services.h"
#include "host/large_blocks.h"
#include "host/win32_constants.h"

namespace mirelune::archive {

namespace w = win32;

OpenResult ContentStream::OpenFile(const char* path, uint64_t maxLength, uint32_t& error) {
  Close();
  if (!file_.OpenForRead(path)) {
    error = LastErrorOr(w::kErrorFileNotFound);
    return OpenResult::kCannotOpen;
  }
  const int64_t length = file_.GetLength();
  if (length < 0) {
    error = LastErrorOr(w::kErrorInvalidFunction);
    return OpenResult::kFailed;
  }
  if (static_cast<uint64_t>(length) > maxLength) {
    error = w::kErrorFileTooLarge;
    return OpenResult::kFailed;
  }
  start_ = 0;
  length_ = static_cast<uint32_t>(length);
  error = w::kErrorSuccess;
  return OpenResult::kOpened;
}

uint32_t ContentStream::OpenPackEntry(CPackFile& pack, const char* name, CFileHandle* opened) {
  Close();
  if (opened != nullptr) {
    file_.m_hFile = opened->m_hFile;
    file_.m_dwFlagsAndAttributes = opened->m_dwFlagsAndAttributes;
    opened->m_hFile = mirelune::InvalidHandle();
  }
  uint64_t offset = 0;
  uint32_t size = 0;
  if (uint32_t error = pack.OpenEntryData(name, file_, offset, size)) {
    file_.Close();
    return error;
  }
  start_ = offset;
  length_ = size;
  packEntry_ = true;
  return w::kErrorSuccess;
}

uint32_t ContentStream::Hold(uint8_t* to, uint32_t fallback) {
  if (uint32_t error = Rewind()) return error;
  uint32_t done = 0;
  while (done < length_) {
    const uint32_t want = std::min(kContentPiece, length_ - done);
    uint32_t got = 0;
    if (uint32_t error = Read(to + done, want, &got, fallback)) return error;
    done += got;
    if (got < want) break;
  }
  file_.Close();
  held_ = to;
  heldLength_ = done;
  position_ = 0;
  return w::kErrorSuccess;
}

uint32_t ContentStream::Read(void* buffer, uint32_t count, uint32_t* got, uint32_t fallback) {
  *got = 0;
  if (held_ != nullptr) {
    // Served from memory, ending where the held bytes end.
    count = std::min(count, heldLength_ - std::min(heldLength_, position_));
    if (count > 0) std::memcpy(buffer, held_ + position_, count);
    *got = count;
    position_ += count;
    return w::kErrorSuccess;
  }
  if (count > length_ - position_) count = length_ - position_;
  if (count == 0) return w::kErrorSuccess;
  // The read's own outcome counts: a content that was not read whole must
  // never be taken for the file's.
  Host().SetLastError(w::kErrorSuccess);
  if (!Host().ReadFile(file_.m_hFile, buffer, count, got)) {
    *got = 0;
    return LastErrorOr(fallback);
  }
  if (packEntry_ && *got < count) return w::kErrorHandleEof;
  position_ += *got;
  return w::kErrorSuccess;
}

uint32_t ContentStream::Rewind() {
  if (held_ == nullptr) {
    if (uint32_t error = SeekTo(file_, start_)) return error;
  }
  position_ = 0;
  return w::kErrorSuccess;
}

void ContentStream::Close() {
  file_.Close();
  start_ = 0;
  length_ = 0;
  position_ = 0;
  packEntry_ = false;
  held_ = nullptr;
  heldLength_ = 0;
}

namespace {

// The reads of a comparison: a failure without a code of its own is bad data.
constexpr uint32_t kReadFallback = w::kErrorInvalidData;

}  // namespace

Comparison CompareWithHeld(const uint8_t* held, uint32_t length, ContentStream& right, uint32_t& error) {
  if (length != right.Length()) return Comparison::kDifferent;
  if (right.HeldData() != nullptr) {
    // A content that ended before its length is different, as a read of it would find.
    if (right.HeldLength() < length) return Comparison::kDifferent;
    return length == 0 || memcmp(held, right.HeldData(), length) == 0 ? Comparison::kSame : Comparison::kDifferent;
  }
  uint8_t* piece = PieceBuffer(0);
  if (piece == nullptr && length > 0) {
    error = w::kErrorNotEnoughMemory;
    return Comparison::kRightFailed;
  }
  for (uint32_t done = 0; done < length;) {
    const uint32_t want = std::min(kContentPiece, length - done);
    uint32_t got = 0;
    if ((error = right.Read(piece, want, &got, kReadFallback)) != w::kErrorSuccess) return Comparison::kRightFailed;
    if (got < want || memcmp(held + done, piece, got) != 0) return Comparison::kDifferent;
    done += got;
  }
  return Comparison::kSame;
}

Comparison CompareStreams(ContentStream& left, ContentStream& right, uint32_t& error) {
  const uint32_t length = left.Length();
  if (length != right.Length()) return Comparison::kDifferent;
  uint8_t* leftPiece = PieceBuffer(1);
  uint8_t* rightPiece = PieceBuffer(0);
  if ((leftPiece == nullptr || rightPiece == nullptr) && length > 0) {
    error = w::kErrorNotEnoughMemory;
    return Comparison::kLeftFailed;
  }
  for (uint32_t done = 0; done < length;) {
    const uint32_t want = std::min(kContentPiece, length - done);
    uint32_t leftGot = 0;
    uint32_t rightGot = 0;
    if ((error = left.Read(leftPiece, want, &leftGot, kReadFallback)) != w::kErrorSuccess) {
      return Comparison::kLeftFailed;
    }
    if ((error = right.Read(rightPiece, want, &rightGot, kReadFallback)) != w::kErrorSuccess) {
      return Comparison::kRightFailed;
    }
    if (leftGot < want || rightGot < want || memcmp(leftPiece, rightPiece, want) != 0) return Comparison::kDifferent;
    done += want;
  }
  return Comparison::kSame;
}

namespace {

// The calling thread's buffers. Plain data on purpose, given back by
// ReleaseThreadBuffers rather than by a destructor: MinGW's emulated
// thread-local storage can free a thread's variables before the destructors
// of its thread-local objects run, and such a destructor would then read
// freed memory (and give back whatever address it found there).
struct ThreadBuffers {
  uint8_t* held = nullptr;  // a large block of the host's
  uint32_t heldCapacity = 0;
  uint8_t* pieces[2] = {nullptr, nullptr};
};

thread_local ThreadBuffers t_buffers;

void ReleaseHeld(ThreadBuffers& buffers) {
  platform::FreeLargeBlock(buffers.held, buffers.heldCapacity);
  buffers.held = nullptr;
  buffers.heldCapacity = 0;
}

}  // namespace

uint8_t* HeldBuffer(uint32_t size, uint32_t keep) {
  ThreadBuffers& buffers = t_buffers;
  if (size > kHeldContentLimit || keep > size) return nullptr;
  if (keep > 0 && buffers.held == nullptr) return nullptr;  // nothing held to keep
  if (size > buffers.heldCapacity || buffers.held == nullptr) {
    // Grown in whole pieces, so that a run of growing files does not
    // reallocate for each of them.
    const uint64_t rounded = (uint64_t{size} + kContentPiece - 1) / kContentPiece * kContentPiece;
    const uint32_t grown = static_cast<uint32_t>(std::max<uint64_t>(rounded, kContentPiece));
    if (keep == 0) {
      ReleaseHeld(buffers);  // the old one goes first: at most one is held at a time
    } else if (uint64_t{buffers.heldCapacity} + grown > kHeldContentLimit) {
      // Both would be held while the kept bytes move: no more than one held
      // content may take.
      return nullptr;
    }
    auto* larger = static_cast<uint8_t*>(platform::AllocateLargeBlock(grown));
    // A buffer that cannot grow stays as it was, for what it holds.
    if (larger == nullptr) return nullptr;
    if (keep > 0) std::memcpy(larger, buffers.held, keep);
    ReleaseHeld(buffers);
    buffers.held = larger;
    buffers.heldCapacity = grown;
  }
  return buffers.held;
}

uint8_t* PieceBuffer(int slot) {
  uint8_t*& piece = t_buffers.pieces[slot & 1];
  if (piece == nullptr) piece = new (std::nothrow) uint8_t[kContentPiece];
  return piece;
}

void ReleaseThreadBuffers() {
  ThreadBuffers& buffers = t_buffers;
  ReleaseHeld(buffers);
  for (uint8_t*& piece : buffers.pieces) {
    delete[] piece;
    piece = nullptr;
  }
}

}  // namespace mirelune::archive
