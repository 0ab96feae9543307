/*
 * Answers seeks and size queries from the wrapped host until an error code is set, then fails them
 * with that code.
 */
#include "tests/archive/seek_failing_host.h"

#include "host/win32_constants.h"

namespace mirelune::testing {

uint32_t SeekFailingHost::SetFilePointer(HostHandle file, int32_t low, int32_t* high, uint32_t method) {
  if (seekError_ == 0) return inner().SetFilePointer(file, low, high, method);
  // The value returned below can also be a valid low position, so callers need the last error to
  // recognise a failure.
  inner().SetLastError(seekError_);
  return win32::kInvalidSetFilePointer;
}

uint32_t SeekFailingHost::GetFileSize(HostHandle file, uint32_t* high) {
  if (sizeError_ == 0) return inner().GetFileSize(file, high);
  inner().SetLastError(sizeError_);
  return win32::kInvalidFileSize;
}

}  // namespace mirelune::testing
