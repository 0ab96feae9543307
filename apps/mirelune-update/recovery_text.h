#pragma once
// The lines the terminal shows about the journal of an earlier run: what the
// run put back before anything else, or (--check) what it would put back.

#include <string>
#include <vector>

#include "engine/journal_recovery.h"

namespace mirelune::cli {

// Lines in UTF-8, the first one saying what was found. `done` when the
// recovery has run, else the would-be form of --check.
std::vector<std::string> DescribeRecovery(const RecoveryReport& report, bool done);

// Short names of the findings, for the events file.
const char* JournalFoundName(JournalFound found);
const char* ArchiveFindingName(ArchiveFinding finding);
const char* LogFindingName(LogFinding finding);

}  // namespace mirelune::cli
