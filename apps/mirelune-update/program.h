#pragma once
// The whole program behind main: options, set-up checks, and then the run
// (or --check) on the terminal layer. Returns the exit code.

namespace mirelune::cli {

int RunProgram(int argc, char** argv);

}  // namespace mirelune::cli
