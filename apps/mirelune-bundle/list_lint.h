#pragma once
// Reads the bundle in the current directory as the updater will read it and
// reports what would go wrong or differ from what its author meant: lines the
// updater cuts into pieces, rows it skips or reads as comments, sources it
// will not find, pack entries it can never reach, and checks left off.

#include <string>
#include <vector>

namespace mirelune::bundle {

enum class Severity { kWarning, kError };

struct LintFinding {
  int line = 0;  // line of UpDate.lst, from 1; 0 for the list as a whole
  Severity severity = Severity::kWarning;
  std::string check;    // a short fixed name, for scripts
  std::string message;  // UTF-8
};

struct LintResult {
  bool listRead = false;  // false: UpDate.lst cannot be opened
  int lines = 0;
  int rows = 0;  // rows the updater stores
  std::vector<LintFinding> findings;

  int Count(Severity severity) const;
};

LintResult LintBundle();

const char* SeverityName(Severity severity);

}  // namespace mirelune::bundle
