#pragma once
// The run's notes on the terminal: the row that a check refused, and a
// warning (also in the events file) for a created file that the install log
// could not record. The boxes of the run are printed as they are; these
// lines come before them.

#include "apps/mirelune-update/console_writer.h"
#include "apps/mirelune-update/event_log.h"
#include "engine/run_notes.h"

namespace mirelune::cli {

class TerminalNotes final : public RunNotes {
 public:
  TerminalNotes(ConsoleWriter& out, EventLog* events) : out_(out), events_(events) {}

  void CheckRefused(const CheckResult& result, const std::string& folder) override;
  void InstallLogNotWritten(const std::string& logPath, const std::string& destinationPath,
                            uint32_t error) override;
  void JournalFound(const RecoveryReport& report, bool recovered) override;

 private:
  ConsoleWriter& out_;
  EventLog* events_;
};

}  // namespace mirelune::cli
