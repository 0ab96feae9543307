#pragma once
// The calling thread's Win32 last-error code, and the one place where errno
// values become Win32 codes.

#include <cstdint>

namespace mirelune::posix {

uint32_t ThreadLastError();
void SetThreadLastError(uint32_t code);

// The Win32 code that Windows reports for the same failure. errno cannot tell
// a missing file from a missing folder on the way, so callers that know which
// component was missing set ERROR_PATH_NOT_FOUND themselves.
uint32_t ErrorFromErrno(int error);

// Sets the last-error code from errno and returns false, for one-line failures.
bool FailWithErrno(int error);
bool FailWith(uint32_t code);

}  // namespace mirelune::posix
