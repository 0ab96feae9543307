/*
 * Parses the command line and runs lint or make, giving back the exit code for main. Lint works on
 * the current directory, so RunLint moves into the bundle before it inspects the list; make gets a
 * sink that sorts its text onto the two console streams.
 */
#include "apps/mirelune-bundle/program.h"

#include <string>

#include "apps/mirelune-bundle/command_line.h"
#include "apps/mirelune-bundle/exit_codes.h"
#include "apps/mirelune-bundle/lint_report.h"
#include "apps/mirelune-bundle/list_lint.h"
#include "apps/mirelune-bundle/make_command.h"
#include "apps/shared/system_text.h"
#include "host/host_services.h"
#include "engine/update_list.h"
#include "host/console.h"
#include "host/tool_files.h"

namespace mirelune::bundle {

namespace {

using program::SystemText;

void Error(const std::string& text) { console::Write(console::Stream::kError, "mirelune-bundle: " + text + "\n"); }

// Setup failures end here with a message; once the list has been read, the findings alone decide
// the exit code.
int RunLint(const LintOptions& options) {
  // LintBundle takes no path and reads the current directory. The change is not undone, as the
  // program ends after the report.
  if (uint32_t error = console::ChangeDirectory(options.bundle); error != 0) {
    Error("the bundle folder " + options.bundle + " cannot be used (" + SystemText(error) + ")");
    return kExitSetup;
  }
  // A pipe in the list's place would hold the read forever.
  if (const platform::InputKind kind = platform::InspectInput(kUpdateListFileName);
      kind == platform::InputKind::kFolder || kind == platform::InputKind::kSpecial) {
    Error("the bundle folder " + options.bundle + " has no readable UpDate.lst (it is " +
          (kind == platform::InputKind::kFolder ? "a folder" : "not a regular file: a pipe, a socket or a device") +
          ")");
    return kExitSetup;
  }
  LintResult result = LintBundle();
  if (!result.listRead) {
    Error("the bundle folder " + options.bundle + " has no readable UpDate.lst");
    return kExitSetup;
  }
  console::Write(console::Stream::kOutput, options.json ? LintJson(result, options.bundle) : LintText(result));
  return LintExitCode(result);
}

}  // namespace

int RunProgram(int argc, char** argv) {
  ParsedCommandLine parsed = ParseCommandLine(console::Arguments(argc, argv));
  // Without options no verb runs, and EndWithoutRunning supplies the exit code.
  if (!parsed.options) return program::EndWithoutRunning(parsed);
  switch (parsed.options->verb) {
    case Verb::kLint: return RunLint(parsed.options->lint);
    // Make leaves the switch for the call below, so the function returns a value on every path.
    case Verb::kMake: break;
  }
  return RunMake(parsed.options->make, [](bool toError, std::string_view text) {
    console::Write(toError ? console::Stream::kError : console::Stream::kOutput, text);
  });
}

}  // namespace mirelune::bundle
