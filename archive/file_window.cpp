/*
 * Serves reads of one file from a single buffer that is filled from the requested offset onward,
 * so requests moving forward through nearby bytes seldom reach the file. Fetch hands out a pointer
 * into the buffer and may deliver less than was wanted. ReadAt calls it repeatedly, copying each
 * run, until the count is complete.
 */
#include "archive/file_window.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "archive/archive_errors.h"
#include "host/win32_constants.h"

namespace mirelune::archive {

namespace w = win32;

uint32_t FileWindow::Fetch(uint64_t offset, uint32_t want, const uint8_t** data, uint32_t* got) {
  *got = 0;
  if (want == 0) return w::kErrorInvalidParameter;
  if (offset < start_ || offset >= start_ + held_) {
    if (!buffer_) {
      buffer_.reset(new (std::nothrow) uint8_t[kSize]);
      if (!buffer_) return w::kErrorNotEnoughMemory;
    }
    // Emptied before the seek and the read, so a refill that fails cannot leave the old range
    // marked as held over changed bytes.
    held_ = 0;
    if (uint32_t error = SeekTo(file_, offset)) return error;
    Host().SetLastError(w::kErrorSuccess);
    const uint32_t read = file_.Read(buffer_.get(), kSize);
    if (read == 0) return LastErrorOr(w::kErrorHandleEof);
    start_ = offset;
    held_ = read;
  }
  const uint64_t at = offset - start_;
  *data = buffer_.get() + at;
  *got = static_cast<uint32_t>(std::min<uint64_t>(want, held_ - at));
  return w::kErrorSuccess;
}

uint32_t FileWindow::ReadAt(uint64_t offset, void* buffer, uint32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  for (uint32_t done = 0; done < count;) {
    const uint8_t* data = nullptr;
    uint32_t got = 0;
    if (uint32_t error = Fetch(offset + done, count - done, &data, &got)) return error;
    memcpy(out + done, data, got);
    done += got;
  }
  return w::kErrorSuccess;
}

}  // namespace mirelune::archive
