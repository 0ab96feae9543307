/*
 * Keeps one error code per thread and translates errno values into Win32 codes. The two fail
 * functions store a code, one after translating it, and return false so that a caller can fail in
 * a single return statement. Nothing here clears the code on success: it stays until the same
 * thread stores another.
 */
#include "platform/posix/last_error.h"

#include <cerrno>

#include "host/win32_constants.h"

namespace mirelune::posix {

namespace w = win32;

namespace {
thread_local uint32_t t_lastError = 0;
constexpr uint32_t kErrorNotSameDevice = 17;
constexpr uint32_t kErrorGenFailure = 31;
}  // namespace

uint32_t ThreadLastError() { return t_lastError; }
void SetThreadLastError(uint32_t code) { t_lastError = code; }

// Takes the value as an argument, so callers must save errno before another call overwrites it.
uint32_t ErrorFromErrno(int error) {
  switch (error) {
    case 0: return w::kErrorSuccess;
    case ENOENT: return w::kErrorFileNotFound;
    case ENOTDIR: return w::kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return w::kErrorAccessDenied;
    case EEXIST: return w::kErrorFileExists;
    case ENOTEMPTY: return w::kErrorDirNotEmpty;
    case ENOSPC:
    case EDQUOT: return w::kErrorDiskFull;
    case EMFILE:
    case ENFILE: return w::kErrorTooManyOpenFiles;
    case ENOMEM:
    case EAGAIN: return w::kErrorNotEnoughMemory;
    case EROFS: return w::kErrorWriteProtect;
    case ENAMETOOLONG: return w::kErrorFilenameExcedRange;
    case EFBIG: return w::kErrorFileTooLarge;
    case EINVAL: return w::kErrorInvalidParameter;
    case EBADF: return w::kErrorInvalidHandle;
    case ELOOP: return w::kErrorCantResolveFilename;
    case EIO: return w::kErrorIoDevice;
    case ETXTBSY: return w::kErrorSharingViolation;
    case EBUSY: return w::kErrorBusy;
    case EXDEV: return kErrorNotSameDevice;
    case EOVERFLOW: return w::kErrorArithmeticOverflow;
    case EPIPE: return w::kErrorBrokenPipe;
    // On Linux EOPNOTSUPP has the same value, so a case of its own would not compile there.
    case ENOTSUP: return w::kErrorNotSupported;
    // An unlisted value, such as ENOSYS, becomes 31, so an unknown failure never reads as success.
    default: return kErrorGenFailure;
  }
}

bool FailWithErrno(int error) {
  t_lastError = ErrorFromErrno(error);
  return false;
}

bool FailWith(uint32_t code) {
  t_lastError = code;
  return false;
}

}  // namespace mirelune::posix
