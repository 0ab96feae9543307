#pragma once
// The command line of hrvpack: a verb and its options. Paths are UTF-8, as
// the platform layer gives the arguments.

#include <optional>
#include <string>
#include <vector>

#include "apps/shared/program_arguments.h"

namespace mirelune::hrvpack {

enum class Verb { kList, kExtract, kCreate, kAdd, kVerify, kCompact, kRecover };

struct CommandLine {
  Verb verb = Verb::kList;
  std::string archive;
  std::vector<std::string> archives;  // verify takes several
  std::string folder;                 // create: the folder to pack; extract: -o
  std::string file;                   // add: the file
  std::optional<std::string> name;    // add: --name
  std::vector<std::string> names;     // extract: the entries to extract
  std::string output;                 // compact: -o
  bool longForm = false;
  bool json = false;
  bool force = false;
  bool dryRun = false;  // recover: -n
  bool followOutsideLinks = false;  // create: take in links that leave DIR
};

// The options when the program is to run, else what to print and end with.
struct ParsedCommandLine : program::ArgumentsOutcome {
  std::optional<CommandLine> options;
};

// arguments: the program's arguments as UTF-8, the program name first.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace mirelune::hrvpack
