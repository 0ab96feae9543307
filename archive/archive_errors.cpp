/*
 * Carries failures from the host's last-error slot into return values and, through Succeeded, back
 * into the slot; a failure yields a non-zero code as long as the caller's fallback is non-zero.
 */
#include "archive/archive_errors.h"

#include "host/host_services.h"
#include "host/win32_constants.h"

namespace mirelune::archive {

namespace w = win32;

uint32_t LastErrorOr(uint32_t fallback) {
  uint32_t error = Host().GetLastError();
  return error != w::kErrorSuccess ? error : fallback;
}

bool Succeeded(uint32_t error) {
  if (error == w::kErrorSuccess) return true;
  // Only a failure writes the slot; on success it keeps what it held.
  Host().SetLastError(error);
  return false;
}

uint32_t ReadExactly(CFileHandle& file, void* buffer, uint32_t count, uint32_t fallback) {
  // A successful open may leave a code behind (ERROR_ALREADY_EXISTS after
  // OPEN_ALWAYS), which must not be mistaken for the read's own.
  Host().SetLastError(w::kErrorSuccess);
  if (file.Read(buffer, count) == count) return w::kErrorSuccess;
  return LastErrorOr(fallback);
}

uint32_t WriteExactly(CFileHandle& file, const void* buffer, uint32_t count) {
  // Cleared as in ReadExactly: a short write that sets no code then gives kErrorDiskFull, not an
  // older call's code.
  Host().SetLastError(w::kErrorSuccess);
  if (file.Write(buffer, count) == count) return w::kErrorSuccess;
  return LastErrorOr(w::kErrorDiskFull);
}

uint32_t SeekTo(CFileHandle& file, uint64_t position) {
  if (file.Seek(static_cast<int64_t>(position), w::kFileBegin)) return w::kErrorSuccess;
  return LastErrorOr(w::kErrorNegativeSeek);
}

}  // namespace mirelune::archive
