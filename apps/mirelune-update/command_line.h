#pragma once
// The options of mirelune-update.

#include <optional>
#include <string>
#include <vector>

#include "apps/shared/program_arguments.h"

namespace mirelune::cli {

struct CommandLine {
  std::optional<std::string> bundle;  // --bundle DIR: change into DIR first
  std::optional<std::string> folder;  // --folder DIR: the install folder
  std::optional<std::string> prefix;  // --prefix DIR|auto: the Wine prefix (Linux)
  std::optional<std::string> events;  // --events FILE: JSON lines of boxes and positions
  bool yes = false;                   // --yes: answer the run confirmation with OK
  bool check = false;                 // --check: checks and plan only, nothing written
};

// The options when the program is to run, else what to print and end with.
struct ParsedCommandLine : program::ArgumentsOutcome {
  std::optional<CommandLine> options;
};

// arguments: the program name first, then the arguments, all UTF-8.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace mirelune::cli
