/*
 * Parses the command line and runs the one verb it names. When parsing yields no options,
 * EndWithoutRunning gives the exit code and no verb starts. Otherwise an Output bound to the
 * console's two streams goes with the options to the verb, whose result becomes the exit code.
 */
#include "apps/hrvpack/program.h"

#include "apps/hrvpack/commands.h"
#include "apps/hrvpack/exit_codes.h"
#include "host/console.h"

namespace mirelune::hrvpack {

int RunProgram(int argc, char** argv) {
  ParsedCommandLine parsed = ParseCommandLine(console::Arguments(argc, argv));
  if (!parsed.options) return program::EndWithoutRunning(parsed);
  const Output output{[](std::string_view text) { console::Write(console::Stream::kOutput, text); },
                      [](std::string_view text) { console::Write(console::Stream::kError, text); }};
  const CommandLine& options = *parsed.options;
  switch (options.verb) {
    case Verb::kList: return RunList(options, output);
    case Verb::kVerify: return RunVerify(options, output);
    case Verb::kExtract: return RunExtract(options, output);
    case Verb::kCreate: return RunCreate(options, output);
    case Verb::kAdd: return RunAdd(options, output);
    case Verb::kCompact: return RunCompact(options, output);
    case Verb::kRecover: return RunRecover(options, output);
  }
  // Reached only when verb holds none of the values above.
  return kExitUsage;
}

}  // namespace mirelune::hrvpack
