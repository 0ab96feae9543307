#pragma once
// The options of mirelune-update.

#include <optional>
#include <string>
#include <vector>

namespace mirelune::cli {

struct CommandLine {
  std::optional<std::string> bundle;  // --bundle DIR: change into DIR first
  std::optional<std::string> folder;  // --folder DIR: the install folder
  std::optional<std::string> prefix;  // --prefix DIR|auto: the Wine prefix (Linux)
  std::optional<std::string> events;  // --events FILE: JSON lines of boxes and positions
  bool yes = false;                   // --yes: answer the run confirmation with OK
  bool check = false;                 // --check: checks and plan only, nothing written
};

struct ParsedCommandLine {
  std::optional<CommandLine> options;  // set when the program is to run
  int exitCode = 0;                    // otherwise: the code to end with
  std::string output;                  // and what to print first (help, version, error)
  bool outputIsError = false;
};

// arguments: the program name first, then the arguments, all UTF-8.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace mirelune::cli
