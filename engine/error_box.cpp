#include "engine/error_box.h"

#include <cstdio>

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

bool RunWithRetry(const char* destinationPath, const char* caption,
                  const std::function<bool()>& attempt) {
  return RunWithRetryNaming(caption, [&](std::string* path) {
    if (attempt()) return true;
    *path = destinationPath;
    return false;
  });
}

bool RunWithRetryNaming(const char* caption, const std::function<bool(std::string* path)>& attempt) {
  HostServices& host = Host();
  for (;;) {
    host.SetLastError(win32::kErrorSuccess);
    std::string path;
    if (attempt(&path)) return true;
    uint32_t code = host.GetLastError();
    std::string text = ComposeWriteErrorText(path.c_str(), code, host.FormatSystemMessage(code));
    // No owner: the dialog, its cancel button included, stays usable meanwhile.
    int answer = Windows().ShowMessageBox(nullptr, text, caption,
                                          win32::kMbRetryCancel | win32::kMbIconError);
    if (answer == win32::kIdCancel) return false;
  }
}

}  // namespace mirelune
