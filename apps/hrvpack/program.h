#pragma once
// hrvpack as a whole: the command line read, one verb run, the exit code.

namespace mirelune::hrvpack {

int RunProgram(int argc, char** argv);

}  // namespace mirelune::hrvpack
