#pragma once
// The command line of mirelune-bundle: a verb (make, lint) and its options.

#include <optional>
#include <string>
#include <vector>

namespace mirelune::bundle {

// What make may leave out of, or change about, a bundle when the publisher
// says so; without the option each of these refuses the bundle.
struct Acceptances {
  bool ignoreDeletions = false;       // files and entries NEW no longer has stay with the player
  bool replaceWhole = false;          // a file that is an archive in one version only: an R row of the whole file
  bool skipBlankNames = false;        // names the list cannot hold (blanks, tabs, empty): left out
  bool skipUnencodableNames = false;  // names without a Shift-JIS form: left out
  bool skipLongPaths = false;         // paths longer than the updater takes: left out
  bool skipNewFolders = false;        // files in folders OLD does not have (the updater makes none): left out
  bool acceptFoldedNames = false;     // names the lookups take for another: written under the name found
};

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

struct ParsedCommandLine {
  std::optional<CommandLine> options;  // empty: print output and exit with exitCode
  std::string output;
  bool outputIsError = false;
  int exitCode = 0;
};

// arguments: the program's arguments as UTF-8, the program name first.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace mirelune::bundle
