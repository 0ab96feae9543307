#include "engine/error_box.h"

#include <cstdio>

#include "engine/archive_write_order.h"
#include "host/host_services.h"
#include "engine/messages.h"
#include "host/win32_constants.h"
#include "engine/window_services.h"

namespace mirelune {

std::string ComposeWriteErrorText(const char* destinationPath, uint32_t code,
                                  const std::string& systemText) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(code));
  std::string text = messages::kWriteErrorHeading;
  text += "\n\nfilename:";
  text += Host().AnsiToUtf8(destinationPath);
  text += "\nerrorcode:";
  text += hex;
  text += "\nerrorcomment:";
  text += systemText;
  return text;
}

namespace {

// settleFirst: a row's box, before which the archives' held writes go in.
bool RetryLoop(const char* caption, const std::function<bool(std::string* path)>& attempt, bool settleFirst) {
  HostServices& host = Host();
  for (;;) {
    host.SetLastError(win32::kErrorSuccess);
    std::string path;
    if (attempt(&path)) return true;
    uint32_t code = host.GetLastError();
    if (settleFirst) {
      // Whoever looks at the files while the box is up sees what the run
      // has written so far. A barrier that fails here is tried again later;
      // the run's end does not pass it by.
      SettleArchiveWrites(nullptr);
    }
    std::string text = ComposeWriteErrorText(path.c_str(), code, host.FormatSystemMessage(code));
    // No owner: the dialog, its cancel button included, stays usable meanwhile.
    int answer = Windows().ShowMessageBox(nullptr, text, caption,
                                          win32::kMbRetryCancel | win32::kMbIconError);
    if (answer == win32::kIdCancel) return false;
  }
}

}  // namespace

bool RunWithRetry(const char* destinationPath, const char* caption, const std::function<bool()>& attempt) {
  return RetryLoop(
      caption,
      [&](std::string* path) {
        if (attempt()) return true;
        *path = destinationPath;
        return false;
      },
      true);
}

bool RunWithRetryNaming(const char* caption, const std::function<bool(std::string* path)>& attempt) {
  return RetryLoop(caption, attempt, false);
}

}  // namespace mirelune
