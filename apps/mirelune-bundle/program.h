#pragma once
// The whole program behind main: the verb, its options, its output and its
// exit code.

namespace mirelune::bundle {

int RunProgram(int argc, char** argv);

}  // namespace mirelune::bundle
