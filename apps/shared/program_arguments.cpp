/*
 * CLI11 reports help, version and usage errors by throwing; ParseArguments turns each exception
 * into text and an exit code, and EndWithoutRunning writes that text later, so the parse itself
 * prints nothing.
 */
#include "apps/shared/program_arguments.h"

#include <CLI/CLI.hpp>

#include "host/console.h"

namespace mirelune::program {

bool ParseArguments(CLI::App& app, const std::string& program, const std::string& version,
                    const std::vector<std::string>& arguments, int usageExitCode, ArgumentsOutcome* outcome) {
  // These pointers borrow the strings in arguments, which must stay unchanged until the parse
  // returns.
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
    // The help and version exceptions derive from ParseError too, so this handler has to stay
    // last, or they would end as usage errors.
    outcome->output = program + ": " + error.what() + "\nRun with --help for the options.\n";
    outcome->outputIsError = true;
    outcome->exitCode = usageExitCode;
  }
  return false;
}

int EndWithoutRunning(const ArgumentsOutcome& outcome) {
  console::Write(outcome.outputIsError ? console::Stream::kError : console::Stream::kOutput, outcome.output);
  return outcome.exitCode;
}

}  // namespace mirelune::program
