#include "archive/content_stream.h"

#include <memory>
#include <new>

#include "archive/archive_errors.h"
#include "archive/pack_file.h"
#include "engine/host_services.h"
#include "engine/win32_constants.h"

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

uint32_t ContentStream::OpenPackEntry(CPackFile& pack, const char* name) {
  Close();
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

uint32_t ContentStream::Read(void* buffer, uint32_t count, uint32_t* got, uint32_t fallback) {
  *got = 0;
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
  if (uint32_t error = SeekTo(file_, start_)) return error;
  position_ = 0;
  return w::kErrorSuccess;
}

void ContentStream::Close() {
  file_.Close();
  start_ = 0;
  length_ = 0;
  position_ = 0;
  packEntry_ = false;
}

uint8_t* PieceBuffer(int slot) {
  thread_local std::unique_ptr<uint8_t[]> buffers[2];
  std::unique_ptr<uint8_t[]>& buffer = buffers[slot & 1];
  if (!buffer) buffer.reset(new (std::nothrow) uint8_t[kContentPiece]);
  return buffer.get();
}

}  // namespace mirelune::archive
