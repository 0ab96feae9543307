#pragma once
// How the command-line programs meet CLI11, one way for all of them: --help,
// the help of every verb and --version are printed on standard output and
// end the program with 0; a usage error is printed on standard error with
// CLI11's reason and a pointer to --help, and ends it with the program's
// usage code.

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "platform/console.h"

namespace mirelune::program {

// What a program prints and ends with when it is not to run.
struct ArgumentsOutcome {
  int exitCode = 0;
  std::string output;  // help, version or the usage error
  bool outputIsError = false;
};

// Parses arguments (UTF-8, the program name first) into app's options: true
// when the program is to run, else false with *outcome set.
inline bool ParseArguments(CLI::App& app, const std::string& program, const std::string& version,
                           const std::vector<std::string>& arguments, int usageExitCode, ArgumentsOutcome* outcome) {
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
    return true;
  } catch (const CLI::CallForHelp&) {
    outcome->output = app.help();
  } catch (const CLI::CallForAllHelp&) {
    outcome->output = app.help("", CLI::AppFormatMode::All);
  } catch (const CLI::CallForVersion&) {
    outcome->output = program + " " + version + "\n";
  } catch (const CLI::ParseError& error) {
    outcome->output = program + ": " + error.what() + "\nRun with --help for the options.\n";
    outcome->outputIsError = true;
    outcome->exitCode = usageExitCode;
  }
  return false;
}

// Prints what the parse gave instead of a run; the program's exit code.
inline int EndWithoutRunning(const ArgumentsOutcome& outcome) {
  console::Write(outcome.outputIsError ? console::Stream::kError : console::Stream::kOutput, outcome.output);
  return outcome.exitCode;
}

}  // namespace mirelune::program
