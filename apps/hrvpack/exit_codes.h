#pragma once
// The program's exit codes, the same for every verb.

namespace mirelune::hrvpack {

inline constexpr int kExitOk = 0;       // done; verify: every archive intact
inline constexpr int kExitRefused = 1;  // something refused, damaged or failed (said on standard error)
inline constexpr int kExitUsage = 2;    // usage error; an input that is no archive or cannot be read

}  // namespace mirelune::hrvpack
