/*
 * Describes the program's options to CLI11 and leaves the parsing to the shared
 * program::ParseArguments. The values land in a local CommandLine, which is copied into the result
 * only when the program is to run. A result without options therefore tells the caller to print
 * what it holds and end.
 */
#include "apps/mirelune-update/command_line.h"

#include <CLI/CLI.hpp>

#include "apps/mirelune-update/exit_codes.h"
#include "apps/shared/build_version.h"

namespace mirelune::cli {

namespace {

constexpr const char* kDescription =
    "mirelune-update: brings an installed Mirelune up to date from an update bundle\n"
    "(a folder with UpDate.lst and the update files), in the terminal.";

// The exit codes in this text repeat the constants of exit_codes.h by hand, so a change there has
// to be made here too.
constexpr const char* kFooter =
    "Run it from the bundle folder (or name it with --bundle). Without --folder the install\n"
    "folder comes from the registry (on Linux: the Wine prefix's, --prefix, else WINEPREFIX,\n"
    "else ~/.wine). On Linux a --folder inside the prefix is taken as the game knows it there\n"
    "(C:\\Games\\Mirelune\\), so that Setup.log keeps the game's Windows paths.\n"
    "Ctrl-C during a run pauses it and asks whether to stop.\n"
    "\n"
    "Exit codes: 0 completed (--check: the checks passed), 1 aborted or refused (--check:\n"
    "a check failed), 2 usage or set-up error.";

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  // CLI11 keeps references to these fields and writes to them during the parse, so this object
  // must stay in place until ParseArguments returns.
  CommandLine options;

  CLI::App app(kDescription, "mirelune-update");
  app.footer(kFooter);
  app.set_version_flag("--version", program::BuildVersion(), "Print the version and exit");
  // The type name is only the placeholder shown in the help; whether the folder exists is not
  // checked here.
  app.add_option("--bundle", options.bundle, "The bundle folder: change into DIR first")->type_name("DIR");
  app.add_option("--folder", options.folder, "The install folder of the game")->type_name("DIR");
  // The word "auto" is stored as plain text like a folder would be; telling the two apart is left
  // to the user of the options.
  app.add_option("--prefix", options.prefix,
                 "Linux: the game's Wine or Proton prefix, in place of WINEPREFIX; auto: find the one whose "
                 "registry holds the game's install folder (~/.wine, Steam, Lutris, Bottles, Heroic)")
      ->type_name("DIR|auto");
  app.add_flag("--yes", options.yes, "Answer the run confirmation with OK");
  app.add_flag("--check", options.check,
               "Run the checks only and show what the update would write, row by row; writes nothing");
  app.add_option("--events", options.events, "Write every message box and progress position to FILE, one JSON object a line")
      ->type_name("FILE");

  // kExitSetup is the exit code for usage errors. On false, parsed already holds the outcome and
  // options stays empty.
  if (!program::ParseArguments(app, "mirelune-update", program::BuildVersion(), arguments, kExitSetup, &parsed)) {
    return parsed;
  }
  parsed.options = options;
  return parsed;
}

}  // namespace mirelune::cli
