/*
 * Builds the phrases that the verbs print and checks the paths they are given. The text functions
 * only return strings and leave the writing to their caller, while the path checks and
 * ReportNotIntact write errors through the Output passed in. A path is converted by HostPath
 * before it can be inspected or surveyed, and the survey then feeds the record phrases and the
 * final exit code. Nothing is kept between calls.
 */
#include "apps/hrvpack/output.h"

#include <cstdio>
#include <vector>

#include "apps/hrvpack/exit_codes.h"
#include "apps/shared/shown_text.h"
#include "host/host_services.h"
#include "host/file_tree.h"
#include "host/tool_files.h"

namespace mirelune::hrvpack {

std::string ShownName(std::string_view shiftJis) {
  // Converting comes first, so that the escaping sees whole UTF-8 text and not the halves of
  // double-byte characters.
  return program::EscapeControlCharacters(platform::ShiftJisForDisplay(shiftJis));
}

std::string RecordText(const archive::PackSurvey& survey, int64_t record) {
  // The number may be a marker from overlapsWith and not a position, so both markers are tested
  // before the range. A number outside the records is given without a name: with 3 records, 7
  // gives "record 7".
  if (record == archive::kOverlapsHeader) return "the header";
  if (record == archive::kOverlapsIndex) return "the index";
  if (record < 0 || static_cast<size_t>(record) >= survey.records.size()) return "record " + std::to_string(record);
  return "record " + std::to_string(record) + " '" + ShownName(survey.records[record].name) + "'";
}

std::optional<std::string> HostPath(const std::string& utf8, const Output& output) {
  std::optional<std::string> path = platform::HostPathFromUtf8(utf8);
  if (!path) output.Error(utf8 + ": the path cannot be written in the system's code page");
  return path;
}

// The messages use shown, the path as the user typed it; hostPath is only for the system call.
bool IsReadableInput(const std::string& shown, const std::string& hostPath, const Output& output) {
  switch (platform::InspectInput(hostPath)) {
    case platform::InputKind::kFolder:
      output.Error(shown + ": is a folder, not a file");
      return false;
    case platform::InputKind::kSpecial:
      output.Error(shown + ": is not a regular file (a pipe, a socket or a device); nothing is read from it");
      return false;
    case platform::InputKind::kFile:
    // A kind that cannot be told is let through, so that the later open meets the real error and
    // its system text can be reported.
    case platform::InputKind::kUnknown: return true;
  }
  return true;
}

std::string ShareText(uint64_t bytes, uint64_t of) {
  char share[32];
  // An empty whole would give 0/0, so it counts as 0.0%. One byte of 8 gives "1 byte (12.5%)".
  std::snprintf(share, sizeof share, "%.1f%%", of == 0 ? 0.0 : 100.0 * static_cast<double>(bytes) / of);
  return std::to_string(bytes) + (bytes == 1 ? " byte (" : " bytes (") + share + ")";
}

// The faults are bits, so one record can give several phrases, in the order of the tests here. The
// record number must be below records.size(); it is not checked.
std::vector<std::string> RecordFaultTexts(const archive::PackSurvey& survey, size_t record) {
  using namespace archive;
  const SurveyedRecord& row = survey.records[record];
  const PackIndexEntry& r = row.record;
  const std::string file = std::to_string(survey.fileLength);
  std::vector<std::string> texts;
  if (row.faults & kNameOutsideFile) {
    texts.push_back(std::string(RecordFaultText(kNameOutsideFile)) + " (offset " + std::to_string(r.dwNameOffset) +
                    ", " + std::to_string(r.dwNameLength) + " bytes; the file has " + file + ")");
  }
  if (row.faults & kNameWithoutNul) {
    texts.push_back(std::string(RecordFaultText(kNameWithoutNul)) + " (" + std::to_string(r.dwNameLength) +
                    " bytes)");
  }
  if (row.faults & kNameNotShiftJis) texts.push_back(RecordFaultText(kNameNotShiftJis));
  if (row.faults & kDataOutsideFile) {
    texts.push_back(std::string(RecordFaultText(kDataOutsideFile)) + " (offset " + std::to_string(r.dwDataOffset) +
                    ", " + std::to_string(r.dwDataSize) + " bytes; the file has " + file + ")");
  }
  // overlapsWith is read only under this bit; RecordText turns it into the header, the index or a
  // named record.
  if (row.faults & kDataOverlaps) {
    texts.push_back(std::string(RecordFaultText(kDataOverlaps)) + " " + RecordText(survey, row.overlapsWith));
  }
  return texts;
}

int ReportNotIntact(const std::string& archive, const archive::PackSurvey& survey, const Output& output) {
  using archive::ArchiveVerdict;
  switch (survey.verdict) {
    case ArchiveVerdict::kIntact: return kExitOk;
    case ArchiveVerdict::kUnreadable:
      output.Error(archive + ": cannot be read (" + SystemText(survey.error) + ")");
      return kExitUsage;
    case ArchiveVerdict::kNotArchive:
      output.Error(archive + ": not an archive (it does not begin with HRV001)");
      return kExitUsage;
    case ArchiveVerdict::kDamaged: break;
  }
  // A header fault is told first, because the record counts below mean nothing without an index.
  if (survey.headerFault != archive::HeaderFault::kNone) {
    output.Error(archive + ": damaged: the header " + archive::HeaderFaultText(survey.headerFault));
    return kExitRefused;
  }
  output.Error(archive + ": damaged: " + std::to_string(survey.damagedRecords) + " of " +
               std::to_string(survey.records.size()) + " records are unsound (see hrvpack verify)");
  return kExitRefused;
}

}  // namespace mirelune::hrvpack
