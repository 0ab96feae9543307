/*
 * Looks for set-up errors before a run and words them for the user. Both functions return a
 * problem text, and an empty string means that nothing was found wrong. They only look: the list
 * is opened and closed again unread, and the install folder is only inspected.
 */
#include "apps/mirelune-update/bundle_check.h"

#include "apps/shared/system_text.h"
#include "host/host_services.h"
#include "engine/update_list.h"
#include "host/win32_constants.h"
#include "host/console.h"

namespace mirelune::cli {

namespace w = win32;

namespace {

using program::SystemText;

}  // namespace

std::string UpdateListProblem() {
  const std::string where = " in " + console::CurrentDirectory();
  FindData found;
  HostHandle search = Host().FindFirstFileA(kUpdateListFileName, &found);
  if (search == InvalidHandle()) {
    return std::string("there is no ") + kUpdateListFileName + where +
           " (run from the bundle folder, or name it with --bundle)";
  }
  // The search finds folders as well as files, so a folder under the list's name gets a message of
  // its own.
  const bool isFolder = (found.dwFileAttributes & w::kFileAttributeDirectory) != 0;
  Host().FindClose(search);
  if (isFolder) return std::string(kUpdateListFileName) + where + " is a folder, not the update list";

  // Cleared so that an error left by an earlier call is not reported for this open.
  Host().SetLastError(w::kErrorSuccess);
  HostHandle file = Host().CreateFileA(kUpdateListFileName, w::kGenericRead, w::kFileShareRead, w::kOpenExisting,
                                       w::kFileAttributeNormal);
  if (file == InvalidHandle()) {
    return std::string(kUpdateListFileName) + where + " cannot be read (" + SystemText(Host().GetLastError()) + ")";
  }
  Host().CloseHandle(file);
  return {};
}

std::string InstallFolderProblem(const std::string& folderAnsi, const LeadByteTest& isLeadByte) {
  if (folderAnsi.empty()) return "the install folder is empty";
  // Only the part up to the last separator is inspected: "C:\Games\App" gives "C:\Games\", while
  // "C:\Games\App\" stays whole.
  const std::string holder = FolderHoldingFiles(folderAnsi, isLeadByte);
  // A text without any separator names files relative to the current directory.
  if (holder.empty()) return {};
  switch (console::InspectFolder(holder)) {
    case console::FolderState::kFolder: return {};
    case console::FolderState::kNotFolder:
      return "the install folder " + Host().AnsiToUtf8(holder) + " is not a folder";
    case console::FolderState::kMissing: break;
  }
  return "the install folder " + Host().AnsiToUtf8(holder) + " does not exist";
}

}  // namespace mirelune::cli
