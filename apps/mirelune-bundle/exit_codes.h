#pragma once
// The program's exit codes, the same for every verb.

namespace mirelune::bundle {

inline constexpr int kExitOk = 0;        // made (and proven); lint: no errors
inline constexpr int kExitRefused = 1;   // make: refused or the proof failed; lint: errors found
inline constexpr int kExitSetup = 2;     // usage error, or an input or output that cannot be used

}  // namespace mirelune::bundle
