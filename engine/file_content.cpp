#include "engine/file_content.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "archive/pack_file.h"
#include "engine/host_services.h"
#include "engine/win32_constants.h"

namespace mirelune {

namespace w = win32;
using archive::ContentStream;
using archive::kContentPiece;
using archive::OpenResult;
using archive::PieceBuffer;

bool OpenSourceContent(CPackFile* pack, const char* sourceName, ContentStream& content, bool& fromPack) {
  // The pack wins when both hold the name; an entry that cannot be read there
  // leaves the loose file, as a pack without it would.
  if (pack != nullptr && content.OpenPackEntry(*pack, sourceName) == w::kErrorSuccess) {
    fromPack = true;
    return true;
  }
  fromPack = false;
  uint32_t error = w::kErrorSuccess;
  if (content.OpenFile(sourceName, kMaxContentLength, error) == OpenResult::kOpened) return true;
  Host().SetLastError(error);
  return false;
}

namespace {

// One piece of a content; false with the code set when the read failed.
bool ReadPiece(ContentStream& content, uint8_t* buffer, uint32_t count, uint32_t* got) {
  if (uint32_t error = content.Read(buffer, count, got, w::kErrorInvalidData)) {
    Host().SetLastError(error);
    return false;
  }
  return true;
}

bool NoMemory() {
  Host().SetLastError(w::kErrorNotEnoughMemory);
  return false;
}

}  // namespace

Comparison CompareWithHeld(const uint8_t* held, uint32_t length, ContentStream& content) {
  if (length != content.Length()) return Comparison::kDifferent;
  uint8_t* piece = PieceBuffer(0);
  if (piece == nullptr && length > 0) return NoMemory(), Comparison::kFailed;
  for (uint32_t done = 0; done < length;) {
    const uint32_t want = std::min(kContentPiece, length - done);
    uint32_t got = 0;
    if (!ReadPiece(content, piece, want, &got)) return Comparison::kFailed;
    // A content that ends early is not the one its length promised.
    if (got < want || std::memcmp(held + done, piece, got) != 0) return Comparison::kDifferent;
    done += got;
  }
  return Comparison::kSame;
}

Comparison CompareStreams(ContentStream& left, ContentStream& right) {
  const uint32_t length = left.Length();
  if (length != right.Length()) return Comparison::kDifferent;
  uint8_t* leftPiece = PieceBuffer(1);
  uint8_t* rightPiece = PieceBuffer(0);
  if ((leftPiece == nullptr || rightPiece == nullptr) && length > 0) return NoMemory(), Comparison::kFailed;
  for (uint32_t done = 0; done < length;) {
    const uint32_t want = std::min(kContentPiece, length - done);
    uint32_t leftGot = 0;
    uint32_t rightGot = 0;
    if (!ReadPiece(left, leftPiece, want, &leftGot)) return Comparison::kFailed;
    if (!ReadPiece(right, rightPiece, want, &rightGot)) return Comparison::kFailed;
    if (leftGot < want || rightGot < want || std::memcmp(leftPiece, rightPiece, want) != 0) {
      return Comparison::kDifferent;
    }
    done += want;
  }
  return Comparison::kSame;
}

uint8_t* HeldBuffer(uint32_t size) {
  thread_local std::unique_ptr<uint8_t[]> buffer;
  thread_local uint32_t capacity = 0;
  if (size > kHeldContentLimit) return nullptr;
  if (size > capacity || !buffer) {
    // Grown in whole pieces, so that a run of growing files does not
    // reallocate for each of them.
    const uint64_t rounded = (uint64_t{size} + kContentPiece - 1) / kContentPiece * kContentPiece;
    const uint32_t grown = static_cast<uint32_t>(std::max<uint64_t>(rounded, kContentPiece));
    buffer.reset(new (std::nothrow) uint8_t[grown]);
    capacity = buffer ? grown : 0;
  }
  return buffer.get();
}

}  // namespace mirelune
