#include "apps/mirelune-update/refusal_text.h"

#include "apps/shared/system_text.h"
#include "engine/copy_actions.h"
#include "host/host_services.h"
#include "engine/update_list.h"
#include "host/win32_constants.h"

namespace mirelune::cli {

namespace {

using program::SystemText;

namespace w = win32;

std::string Display(const std::string& ansi) { return Host().AnsiToUtf8(ansi); }

std::string RowText(const UpdateCommand& command, int row) {
  std::string text = "Row " + std::to_string(row + 1) + " (";
  text.push_back(command.chLetter);
  if (!command.strField1.empty()) text.append(" ").append(Display(command.strField1));
  if (command.chLetter == 'I') text.append(" ").append(Display(command.strField2));
  return text.append("): ");
}

std::string PathRefusal(const char* what, const std::string& path, archive::PathProblem problem, const char* rule) {
  return std::string(what) + " " + Display(path) + " " + archive::PathProblemText(problem) + "; " + rule;
}

}  // namespace

std::string DescribeCheckRefusal(const CheckResult& result, const std::string& folderAnsi) {
  if (result.row < 0 || result.row >= g_nCommandCount) return "A check failed.";
  const UpdateCommand& command = UpdateList[static_cast<size_t>(result.row)];
  const std::string where = RowText(command, result.row);
  const std::string& source = command.chLetter == 'I' ? command.strField2 : command.strField1;
  const std::string destination = folderAnsi + command.strField1;
  switch (result.fault) {
    case CheckFault::kSourceMissing:
      return where + "the update file " + Display(source) + " is neither in the current pack nor beside the list";
    case CheckFault::kSourceOutside:
      if (command.chLetter == 'P') {
        return where + PathRefusal("the pack", command.strField1, result.pathProblem,
                                   "a pack must be a file inside the bundle folder");
      }
      return where + PathRefusal("the source", source, result.pathProblem,
                                 "a source must name one file inside the bundle folder");
    case CheckFault::kDestinationMissing:
      return where + "the destination " + Display(destination) + " does not exist";
    case CheckFault::kDestinationTooLong:
      return where + "the destination path is " + std::to_string(destination.size()) + " bytes long; at most " +
             std::to_string(kMaxDestinationPath) + " fit";
    case CheckFault::kDestinationOutside:
      return where + PathRefusal("the destination", command.strField1, result.pathProblem,
                                 "a destination must name one file inside the install folder");
    case CheckFault::kArchiveNotOpened: {
      std::string line = where + "the archive " + Display(destination) + " cannot be opened for reading (" +
                         SystemText(result.systemError) + ")";
      if (result.systemError == w::kErrorSharingViolation || result.systemError == w::kErrorLockViolation) {
        line += "; it is in use by another program";
      }
      return line;
    }
    case CheckFault::kArchiveNotHrv:
      return where + "the archive " + Display(destination) + " does not begin with HRV001";
    case CheckFault::kArchiveDamaged:
      return where + "the archive " + Display(destination) +
             " is damaged: its header or index cannot be read, or lies outside the file (" +
             SystemText(result.systemError) + ")";
    case CheckFault::kNone:
      break;
  }
  return where + "a check failed";
}

}  // namespace mirelune::cli
