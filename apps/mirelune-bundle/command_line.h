#pragma once
// The command line of mirelune-bundle: a verb (make, lint) and its options.

#include <optional>
#include <string>
#include <vector>

#include "apps/shared/program_arguments.h"

#include "apps/mirelune-bundle/version_diff.h"

namespace mirelune::bundle {


struct MakeOptions {
  std::string oldFolder;  // UTF-8, as given
  std::string newFolder;
  std::string outFolder;
  std::string pack = "update.hrv";
  bool loose = false;
  std::optional<std::string> updater;
  bool noProof = false;
  Acceptances accept;
};

struct LintOptions {
  std::string bundle;  // UTF-8, as given
  bool json = false;
};

enum class Verb { kMake, kLint };

struct CommandLine {
  Verb verb = Verb::kMake;
  MakeOptions make;
  LintOptions lint;
};

// The options when the program is to run, else what to print and end with.
struct ParsedCommandLine : program::ArgumentsOutcome {
  std::optional<CommandLine> options;
};

// arguments: the program's arguments as UTF-8, the program name first.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace mirelune::bundle
