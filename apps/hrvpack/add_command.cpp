// hrvpack add: one file put into an archive exactly as an update's I row
// puts it, through the same insertion.

#include <algorithm>

#include "apps/hrvpack/commands.h"
#include "apps/hrvpack/exit_codes.h"
#include "archive/archive_errors.h"
#include "archive/file_handle.h"
#include "archive/insert_entry.h"
#include "archive/relative_path.h"
#include "host/host_services.h"
#include "host/win32_constants.h"
#include "host/file_tree.h"

namespace mirelune::hrvpack {

namespace {

namespace w = win32;

// The entry name: --name, else FILE as given, in archive form, without a
// leading "./". As the update takes an I row's source as its entry name, so
// does add, as long as FILE is a relative path inside the current folder.
std::optional<std::string> EntryName(const CommandLine& options, const Output& output) {
  if (options.name) {
    std::optional<std::string> name = platform::ShiftJisFromUtf8(*options.name);
    if (!name) output.Error("--name " + *options.name + ": the name has no Shift-JIS form");
    else if (name->empty()) output.Error("--name: the name is empty");
    else return name;
    return std::nullopt;
  }
  std::optional<std::string> name = platform::ShiftJisFromUtf8(options.file);
  if (!name) {
    output.Error(options.file + ": the name has no Shift-JIS form; give the entry's name with --name");
    return std::nullopt;
  }
  std::replace(name->begin(), name->end(), '/', '\\');
  // "./hi.txt" names the file hi.txt; an entry ".\hi.txt" is one that no
  // lookup of "hi.txt" finds.
  while (name->size() > 2 && name->compare(0, 2, ".\\") == 0) name->erase(0, 2);
  const archive::PathVerdict verdict = archive::CheckRelativePath(*name);
  if (!verdict.StaysInside()) {
    output.Error(options.file + ": the path " + archive::PathProblemText(verdict.problem) +
                 ", so it cannot be the entry's name; give one with --name");
    return std::nullopt;
  }
  return name;
}

}  // namespace

int RunAdd(const CommandLine& options, const Output& output) {
  std::optional<std::string> archivePath = HostPath(options.archive, output);
  std::optional<std::string> filePath = archivePath ? HostPath(options.file, output) : std::nullopt;
  if (!filePath || !IsReadableInput(options.archive, *archivePath, output) ||
      !IsReadableInput(options.file, *filePath, output)) {
    return kExitUsage;
  }
  std::optional<std::string> name = EntryName(options, output);
  if (!name) return kExitUsage;

  // The archive is checked as the update's checks take it: the magic, and a
  // header and index that lie in the file.
  const archive::PackSurvey survey = archive::SurveyPack(archivePath->c_str());
  if (survey.verdict != archive::ArchiveVerdict::kIntact &&
      (survey.verdict != archive::ArchiveVerdict::kDamaged ||
       survey.headerFault != archive::HeaderFault::kNone)) {
    return ReportNotIntact(options.archive, survey, output);
  }
  // The insertion takes a source it cannot open for empty content; here a
  // missing file is a mistake to say, not an insertion of nothing.
  uint64_t size = 0;
  {
    CFileHandle file;
    Host().SetLastError(w::kErrorSuccess);
    if (!file.OpenForRead(filePath->c_str())) {
      output.Error(options.file + ": cannot be read (" +
                   SystemText(archive::LastErrorOr(w::kErrorFileNotFound)) + ")");
      return kExitUsage;
    }
    size = static_cast<uint64_t>(std::max<int64_t>(file.GetLength(), 0));
  }

  archive::InsertOutcome outcome = archive::InsertOutcome::kUnchanged;
  const uint32_t error = archive::InsertEntry(archivePath->c_str(), nullptr, filePath->c_str(), name->c_str(),
                                              &outcome);
  const std::string entry = "'" + ShownName(*name) + "'";
  if (error != w::kErrorSuccess) {
    output.Error(options.archive + ": " + options.file + " cannot be put in as " + entry + " (" + SystemText(error) +
                 ")");
    return kExitRefused;
  }
  switch (outcome) {
    case archive::InsertOutcome::kAdded:
      output.Line("Added " + entry + " to " + options.archive + " (" + std::to_string(size) + " bytes)");
      break;
    case archive::InsertOutcome::kRedirected:
      output.Line("Redirected " + entry + " of " + options.archive + " to the content of " + options.file + " (" +
                  std::to_string(size) + " bytes, appended)");
      break;
    case archive::InsertOutcome::kUnchanged:
      output.Line(size == 0 ? options.file + " is empty: nothing written (an insertion of no content changes nothing)"
                            : entry + " of " + options.archive + " already holds the content of " + options.file +
                                  ": nothing written");
      break;
  }
  return kExitOk;
}

}  // namespace mirelune::hrvpack
