#include "apps/mirelune-update/terminal_notes.h"

#include "apps/mirelune-update/recovery_text.h"
#include "apps/mirelune-update/refusal_text.h"
#include "apps/shared/system_text.h"
#include "host/host_services.h"

namespace mirelune::cli {

void TerminalNotes::CheckRefused(const CheckResult& result, const std::string& folder) {
  out_.Line(DescribeCheckRefusal(result, folder));
}

void TerminalNotes::InstallLogNotWritten(const std::string& logPath, const std::string& destinationPath,
                                         uint32_t error) {
  const std::string file = Host().AnsiToUtf8(destinationPath);
  const std::string log = Host().AnsiToUtf8(logPath);
  const std::string text = "the install log " + log + " could not record " + file + " (" +
                           program::SystemText(error) + "); the file was written, but the log does not list it";
  out_.Error("mirelune-update: warning: " + text);
  if (events_ != nullptr) events_->Warning(text, file, log, error);
}

}  // namespace mirelune::cli

namespace mirelune::cli {

void TerminalNotes::JournalFound(const RecoveryReport& report, bool recovered) {
  for (const std::string& line : DescribeRecovery(report, recovered)) out_.Line(line);
  if (!recovered && report.found == JournalFound::kOpen) out_.Error("mirelune-update: the earlier run's changes could not all be put back; nothing else was written");
  if (events_ != nullptr) events_->Journal(report, recovered ? 1 : 0);
}

}  // namespace mirelune::cli
