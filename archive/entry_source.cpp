/*
 * Delivers content piece by piece from an opened file, from a stretch inside a file, or from a
 * string in memory. Open starts the content over and reports its size, and each Read then goes on
 * where the previous one stopped, so a file source must be opened before it is read. Failures come
 * back as codes: the last-error code is cleared before the host calls, so that a stale one is not
 * taken for the reason.
 */
#include "archive/entry_source.h"

#include <algorithm>
#include <cstring>

#include "archive/archive_errors.h"
#include "host/host_services.h"
#include "host/win32_constants.h"

namespace mirelune::archive {

namespace w = win32;

uint32_t OpenedFileSource::Open(uint64_t* size) {
  file_.Close();
  Host().SetLastError(w::kErrorSuccess);
  file_.m_hFile = open_();
  if (!file_.IsOpen()) return LastErrorOr(w::kErrorFileNotFound);
  const int64_t length = file_.GetLength();
  if (length < 0) return LastErrorOr(w::kErrorInvalidFunction);
  *size = static_cast<uint64_t>(length);
  return w::kErrorSuccess;
}

uint32_t OpenedFileSource::Read(void* buffer, uint32_t count, uint32_t* got) {
  Host().SetLastError(w::kErrorSuccess);
  uint32_t done = 0;
  const bool ok = Host().ReadFile(file_.m_hFile, buffer, count, &done);
  *got = done;
  return ok ? w::kErrorSuccess : LastErrorOr(w::kErrorIoDevice);
}

std::unique_ptr<EntrySource> HostFileSource(std::string path) {
  return std::make_unique<OpenedFileSource>([path = std::move(path)] {
    return Host().CreateFileA(path.c_str(), w::kGenericRead, w::kFileShareRead, w::kOpenExisting,
                              w::kFileAttributeNormal);
  });
}

uint32_t FileStretchSource::Open(uint64_t* size) {
  file_.Close();
  done_ = 0;
  Host().SetLastError(w::kErrorSuccess);
  if (!file_.OpenForRead(path_.c_str())) return LastErrorOr(w::kErrorFileNotFound);
  const int64_t length = file_.GetLength();
  if (length < 0) return LastErrorOr(w::kErrorInvalidFunction);
  // Comparing size_ with what is left after offset_ avoids a sum that could wrap. In a file of 100
  // bytes, offset 90 passes with size 10 and is refused with size 11.
  if (size_ != 0 && (offset_ > static_cast<uint64_t>(length) || size_ > static_cast<uint64_t>(length) - offset_)) {
    return w::kErrorFileCorrupt;
  }
  if (size_ != 0) {
    if (uint32_t error = SeekTo(file_, offset_)) return error;
  }
  *size = size_;
  return w::kErrorSuccess;
}

uint32_t FileStretchSource::Read(void* buffer, uint32_t count, uint32_t* got) {
  // The file may go on past the stretch, so the count is cut here: with size_ 10 and 8 bytes done,
  // a request for 4 gets 2.
  const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(count, size_ - done_));
  *got = 0;
  if (wanted == 0) return w::kErrorSuccess;
  if (uint32_t error = ReadExactly(file_, buffer, wanted, w::kErrorHandleEof)) return error;
  done_ += wanted;
  *got = wanted;
  return w::kErrorSuccess;
}

uint32_t MemorySource::Open(uint64_t* size) {
  done_ = 0;
  *size = bytes_.size();
  return w::kErrorSuccess;
}

uint32_t MemorySource::Read(void* buffer, uint32_t count, uint32_t* got) {
  const size_t wanted = std::min<size_t>(count, bytes_.size() - done_);
  memcpy(buffer, bytes_.data() + done_, wanted);
  done_ += wanted;
  *got = static_cast<uint32_t>(wanted);
  return w::kErrorSuccess;
}

}  // namespace mirelune::archive
