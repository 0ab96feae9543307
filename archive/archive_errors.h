#pragma once
// How the archive code turns a failure into the thread's last-error code.
//
// The inner steps return a code (0 for success) instead of leaving it in the
// thread's slot: the handles they own are closed on the way out, and only the
// public operation, once everything is closed, puts the code where the run's
// Retry/Cancel box will read it. A false result thus always comes with a code
// that says why, never with 0 or with a stale code of an earlier call.

#include <cstdint>

#include "archive/file_handle.h"

namespace mirelune::archive {

// The code the last system call left, or fallback when it left none.
uint32_t LastErrorOr(uint32_t fallback);

// Puts a non-zero code into the thread's last-error slot; true for 0.
bool Succeeded(uint32_t error);

// Exactly count bytes or a code: the read's or write's own code when it set
// one, otherwise fallback (a short read at the end of the file, a full disk
// whose write reported success with fewer bytes).
uint32_t ReadExactly(CFileHandle& file, void* buffer, uint32_t count, uint32_t fallback);
uint32_t WriteExactly(CFileHandle& file, const void* buffer, uint32_t count);

// Seek from the start; a code on failure.
uint32_t SeekTo(CFileHandle& file, uint64_t position);

}  // namespace mirelune::archive
