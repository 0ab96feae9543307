#pragma once
// How the command-line programs meet CLI11, one way for all of them: --help,
// the help of every verb and --version are printed on standard output and
// end the program with 0; a usage error is printed on standard error with
// CLI11's reason and a pointer to --help, and ends it with the program's
// usage code. CLI11 itself stays out of this header: it is heavy to compile,
// and every file of a program sees its command line.

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace mirelune::program {

// What a program prints and ends with when it is not to run.
struct ArgumentsOutcome {
  int exitCode = 0;
  std::string output;  // help, version or the usage error
  bool outputIsError = false;
};

// Parses arguments (UTF-8, the program name first) into app's options: true
// when the program is to run, else false with *outcome set.
bool ParseArguments(CLI::App& app, const std::string& program, const std::string& version,
                    const std::vector<std::string>& arguments, int usageExitCode, ArgumentsOutcome* outcome);

// Prints what the parse gave instead of a run; the program's exit code.
int EndWithoutRunning(const ArgumentsOutcome& outcome);

}  // namespace mirelune::program
