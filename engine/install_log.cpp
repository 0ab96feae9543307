#include "engine/install_log.h"

#include "engine/text_file.h"

const std::string g_strSetupLogName = "Setup.log";

bool AppendSetupLog(const char* destinationPath, const char* installFolder) {
  // The folder text normally ends with a separator; none is added here.
  const std::string logPath = std::string(installFolder) + g_strSetupLogName;

  {
    mirelune::TextFileReader probe;
    if (!probe.Open(logPath.c_str())) return false;
  }

  mirelune::TextFileAppender log;
  if (log.Open(logPath.c_str())) {
    const std::string line = std::string("F\t") + destinationPath + "\n";
    // Errors of the write are not reported: a created file stays created and
    // counted whether or not it could be logged.
    log.Write(line.data(), static_cast<uint32_t>(line.size()));
  }
  return true;
}
