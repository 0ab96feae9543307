#pragma once
// --check: the three checking passes of the run, with the run's own abort
// messages, and then a plan of what the writing pass would do, row by row,
// worked out by reading and comparing only. Nothing is written.

#include <string>

#include "apps/mirelune-update/console_writer.h"
#include "apps/mirelune-update/event_log.h"
#include "apps/mirelune-update/terminal_layer.h"

namespace mirelune::cli {

// Returns the exit code: completed when the checks pass, aborted when one fails.
int RunCheck(TerminalLayer& layer, ConsoleWriter& out, EventLog* events, const std::string& folderAnsi);

}  // namespace mirelune::cli
