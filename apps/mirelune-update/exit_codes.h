#pragma once
// The program's exit codes.

namespace mirelune::cli {

inline constexpr int kExitCompleted = 0;  // the run went through; --check: the checks passed
inline constexpr int kExitAborted = 1;    // the run ended early, the confirmation was refused, a check failed
inline constexpr int kExitSetup = 2;      // usage error, or nothing to run on (bundle, list, folder, registry)

}  // namespace mirelune::cli
