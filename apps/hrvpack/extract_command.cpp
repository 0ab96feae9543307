// hrvpack extract: entries as files below a folder. Each file is written
// under a temporary name beside its place and renamed there once complete,
// so that a failure leaves no part file and no file is overwritten without
// --force.

#include <set>

#include "apps/hrvpack/commands.h"
#include "apps/hrvpack/exit_codes.h"
#include "apps/hrvpack/extract_names.h"
#include "archive/archive_errors.h"
#include "archive/file_handle.h"
#include "archive/file_window.h"
#include "host/host_services.h"
#include "host/win32_constants.h"
#include "host/file_tree.h"
#include "host/tool_files.h"
#include "host/shift_jis_bytes.h"

namespace mirelune::hrvpack {

namespace {

namespace w = win32;
using archive::SurveyedRecord;
using archive::PackSurvey;

// The records to extract: every one the game's lookup reaches, or those the
// names given find. False when a name finds none.
bool ChooseRecords(const CommandLine& options, const PackSurvey& survey, const Output& output,
                   std::vector<size_t>* chosen) {
  if (options.names.empty()) {
    for (size_t i = 0; i < survey.records.size(); ++i) {
      const SurveyedRecord& row = survey.records[i];
      if (row.shadowedBy >= 0) {
        output.err("hrvpack: note: " + options.archive + ": skipped " + RecordText(survey, int64_t(i)) +
                   ", shadowed by " + RecordText(survey, row.shadowedBy) + "\n");
        continue;
      }
      chosen->push_back(i);
    }
    return true;
  }
  bool all = true;
  std::set<size_t> taken;
  for (const std::string& name : options.names) {
    std::optional<std::string> stored = platform::ShiftJisFromUtf8(name);
    const int32_t found = stored ? survey.Find(*stored) : -1;
    if (found < 0) {
      output.Error(options.archive + ": no entry '" + name + "'");
      all = false;
      continue;
    }
    if (taken.insert(size_t(found)).second) chosen->push_back(size_t(found));
  }
  return all;
}

uint32_t CopyData(archive::FileWindow& window, const PackIndexEntry& record, CFileHandle& file) {
  for (uint32_t done = 0; done < record.dwDataSize;) {
    const uint8_t* data = nullptr;
    uint32_t got = 0;
    if (uint32_t error = window.Fetch(uint64_t{record.dwDataOffset} + done, record.dwDataSize - done, &data, &got)) {
      return error;
    }
    if (uint32_t error = archive::WriteExactly(file, data, got)) return error;
    done += got;
  }
  return w::kErrorSuccess;
}

// Writes one entry as a file; a refusal is said and gives false.
bool ExtractOne(const CommandLine& options, const PackSurvey& survey, size_t i,
                archive::FileWindow& window, const Output& output) {
  const SurveyedRecord& row = survey.records[i];
  const std::string what = options.archive + ": " + RecordText(survey, int64_t(i));
  if (row.faults != 0) {
    output.Error(what + ": refused, damaged: " + RecordFaultTexts(survey, i).front());
    return false;
  }
  if (std::optional<std::string> problem = ExtractNameProblem(row.name)) {
    output.Error(what + ": refused, the name " + *problem);
    return false;
  }
  platform::TreeFileWriter writer;
  platform::TreeWriteResult result = writer.Create(options.folder, row.name);
  uint32_t error = w::kErrorSuccess;
  if (result.Ok()) {
    CFileHandle file;
    file.m_hFile = writer.File();
    error = CopyData(window, row.record, file);
    // The writer closes the file it made.
    file.m_hFile = InvalidHandle();
    if (error == w::kErrorSuccess) result = writer.Commit(options.force);
  }
  if (result.Ok() && error == w::kErrorSuccess) return true;
  switch (result.problem) {
    case platform::TreeWriteProblem::kNone:
      output.Error(what + ": cannot be written (" + SystemText(error) + ")");
      break;
    case platform::TreeWriteProblem::kLink:
      output.Error(what + ": refused, '" + ShownName(result.at) + "' in " + options.folder +
                   " is a link; extract writes nothing through a link");
      break;
    case platform::TreeWriteProblem::kExists:
      output.Error(what + ": refused, the file exists (--force overwrites it)");
      break;
    case platform::TreeWriteProblem::kNotAFolder:
      // A file where a folder must be, or a folder where the file must be.
      if (result.at.size() < row.name.size()) {
        output.Error(what + ": cannot be written (" + SystemText(w::kErrorPathNotFound) + ")");
      } else if (options.force) {
        output.Error(what + ": cannot be written (" + SystemText(w::kErrorAccessDenied) + ")");
      } else {
        output.Error(what + ": refused, the file exists (--force overwrites it)");
      }
      break;
    case platform::TreeWriteProblem::kSystem:
      output.Error(what + ": cannot be written (" + SystemText(result.error) + ")");
      break;
  }
  return false;
}

// DIR and the folders on the way to it are made when missing; the folders
// below it are made as the names need them.
void MakeFolder(const std::string& utf8) {
  const std::optional<std::string> folder = platform::HostPathFromUtf8(utf8);
  if (!folder) return;
  const std::string& path = *folder;
  for (size_t index = 0; index < path.size();) {
    const size_t length = shift_jis::CharLength(path, index);
    // A separator of its own (not the second byte of a character) ends a
    // folder on the way; failures are left to the writes to report.
    if (length == 1 && index > 0 && (path[index] == '/' || path[index] == '\\')) {
      Host().CreateDirectoryA(path.substr(0, index).c_str());
    }
    index += length == 0 ? 1 : length;
  }
  Host().CreateDirectoryA(path.c_str());
}

}  // namespace

int RunExtract(const CommandLine& options, const Output& output) {
  std::optional<std::string> path = HostPath(options.archive, output);
  if (!path || !IsReadableInput(options.archive, *path, output)) return kExitUsage;
  const PackSurvey survey = archive::SurveyPack(path->c_str());
  if (survey.verdict != archive::ArchiveVerdict::kIntact &&
      (survey.verdict != archive::ArchiveVerdict::kDamaged ||
       survey.headerFault != archive::HeaderFault::kNone)) {
    return ReportNotIntact(options.archive, survey, output);
  }
  // A file as DIR: said once, not once for every entry that cannot go there.
  if (std::optional<std::string> folder = platform::HostPathFromUtf8(options.folder)) {
    const platform::InputKind kind = platform::InspectInput(*folder);
    if (kind == platform::InputKind::kFile || kind == platform::InputKind::kSpecial) {
      output.Error(options.folder + ": is not a folder; -o names the folder to extract into");
      return kExitUsage;
    }
  }
  std::vector<size_t> chosen;
  bool refused = !ChooseRecords(options, survey, output, &chosen);

  MakeFolder(options.folder);
  CFileHandle archiveFile;
  Host().SetLastError(w::kErrorSuccess);
  if (!archiveFile.OpenForRead(path->c_str())) {
    output.Error(options.archive + ": cannot be read (" + SystemText(archive::LastErrorOr(w::kErrorFileNotFound)) +
                 ")");
    return kExitUsage;
  }
  archive::FileWindow window(archiveFile);
  size_t written = 0;
  for (size_t i : chosen) {
    if (ExtractOne(options, survey, i, window, output)) {
      ++written;
    } else {
      refused = true;
    }
  }
  output.Line("Extracted " + std::to_string(written) + " of " + std::to_string(chosen.size()) +
              (chosen.size() == 1 ? " entry" : " entries") + " to " + options.folder);
  return refused ? kExitRefused : kExitOk;
}

}  // namespace mirelune::hrvpack
