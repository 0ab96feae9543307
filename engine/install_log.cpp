#include "engine/install_log.h"

#include "archive/archive_errors.h"
#include "host/host_services.h"
#include "engine/run_notes.h"
#include "engine/text_file.h"
#include "host/win32_constants.h"

const std::string g_strSetupLogName = "Setup.log";

namespace {

// The created file stays created and counted, and the dialog says nothing;
// a front end that listens learns that the log does not list the file.
void NoteNotRecorded(const std::string& logPath, const char* destinationPath, uint32_t error) {
  if (mirelune::RunNotes* notes = mirelune::InstalledRunNotes()) {
    notes->InstallLogNotWritten(logPath, destinationPath, error);
  }
}

}  // namespace

bool AppendSetupLog(const char* destinationPath, const char* installFolder) {
  namespace w = mirelune::win32;
  using mirelune::archive::LastErrorOr;
  // The folder text normally ends with a separator; none is added here.
  const std::string logPath = std::string(installFolder) + g_strSetupLogName;

  {
    // No log, or one that cannot be read: nothing to record into, and
    // nothing to say.
    mirelune::TextFileReader probe;
    if (!probe.Open(logPath.c_str())) return false;
  }

  mirelune::TextFileAppender log;
  mirelune::Host().SetLastError(w::kErrorSuccess);
  if (!log.Open(logPath.c_str())) {
    NoteNotRecorded(logPath, destinationPath, LastErrorOr(w::kErrorAccessDenied));
    return true;
  }
  const std::string line = std::string("F\t") + destinationPath + "\n";
  mirelune::Host().SetLastError(w::kErrorSuccess);
  if (!log.Write(line.data(), static_cast<uint32_t>(line.size()))) {
    NoteNotRecorded(logPath, destinationPath, LastErrorOr(w::kErrorDiskFull));
  }
  return true;
}
