// hrvpack verify: what is sound and what is not in each archive, record by
// record, with the notes that are no damage (shadowed names, dead bytes).

#include <algorithm>

#include "apps/hrvpack/commands.h"
#include "apps/hrvpack/exit_codes.h"

namespace mirelune::hrvpack {

namespace {

using archive::ArchiveVerdict;
using archive::SurveyedRecord;
using archive::PackSurvey;

// Archives only grow, so one whose header names a damaged index (a run cut
// off by a power cut or a crash) usually still holds an earlier one intact.
void PointToRecover(const std::string& archive, const Output& output) {
  // Only a hint: nothing here has searched for an earlier index, and recover may report that there
  // is none.
  output.Line("  the index the header names is damaged: 'hrvpack recover " + archive +
              "' makes the newest earlier index that verifies current");
}

// Writes the findings for one archive to standard output and, when it is damaged, one closing line
// to standard error, so that the reason shows even if the report is redirected. Gives kExitUsage
// when the path cannot be taken as an archive, kExitRefused for damage and kExitOk otherwise.
int VerifyOne(const std::string& archive, const Output& output) {
  std::optional<std::string> path = HostPath(archive, output);
  if (!path || !IsReadableInput(archive, *path, output)) return kExitUsage;
  const PackSurvey survey = archive::SurveyPack(path->c_str());
  // Returns before the first report line, so these archives get an error and no "damaged" heading.
  if (survey.verdict == ArchiveVerdict::kNotArchive || survey.verdict == ArchiveVerdict::kUnreadable) {
    return ReportNotIntact(archive, survey, output);
  }
  const bool intact = survey.verdict == ArchiveVerdict::kIntact;
  output.Line(archive + ": " + (intact ? "intact" : "damaged"));
  const PackHeader& header = survey.header;
  if (survey.headerFault != archive::HeaderFault::kNone) {
    // A truncated header has no whole offset and size to show, so only the file's length is given;
    // for other faults the index position is set against that length.
    output.Line("  the header " + std::string(archive::HeaderFaultText(survey.headerFault)) +
                (survey.headerFault == archive::HeaderFault::kTruncated
                     ? " (" + std::to_string(survey.fileLength) + " bytes)"
                     : " (index at offset " + std::to_string(header.dwIndexOffset) + ", " +
                           std::to_string(header.dwIndexSize) + " bytes; the file has " +
                           std::to_string(survey.fileLength) + ")"));
    // A truncated header names no index, so the hint, which speaks of the one it names, would not
    // fit.
    if (survey.headerFault != archive::HeaderFault::kTruncated) PointToRecover(archive, output);
    output.Error(archive + ": damaged: the header " + archive::HeaderFaultText(survey.headerFault));
    return kExitRefused;
  }
  output.Line("  header: index at offset " + std::to_string(header.dwIndexOffset) + ", " +
              std::to_string(survey.records.size()) + " records (" + std::to_string(header.dwIndexSize) +
              " bytes)");
  // Faults are listed in a pass of their own, so that all damage stands above the notes. A record
  // with several faults gets a line for each.
  for (size_t i = 0; i < survey.records.size(); ++i) {
    if (survey.records[i].faults == 0) continue;
    for (const std::string& fault : RecordFaultTexts(survey, i)) {
      output.Line("  " + RecordText(survey, static_cast<int64_t>(i)) + ": " + fault);
    }
  }
  // With records of 20 bytes, an index of 65 bytes holds 3 of them and leaves a tail of 5.
  if (survey.indexTailBytes != 0) {
    output.Line("  note: the index ends in " + std::to_string(survey.indexTailBytes) +
                " bytes that make no whole record; readers ignore them");
  }
  for (size_t i = 0; i < survey.records.size(); ++i) {
    const SurveyedRecord& row = survey.records[i];
    // Negative means not shadowed; 0 is a real record and must not be skipped.
    if (row.shadowedBy < 0) continue;
    output.Line("  note: " + RecordText(survey, static_cast<int64_t>(i)) + " is shadowed by " +
                RecordText(survey, row.shadowedBy) + ": the game's lookup never reaches it");
  }
  output.Line("  " + std::to_string(survey.records.size()) + " entries, " +
              std::to_string(survey.damagedRecords) + " damaged, " + std::to_string(survey.shadowedRecords) +
              " shadowed; " + std::to_string(survey.fileLength) + " bytes, " +
              ShareText(survey.unreferencedBytes, static_cast<uint64_t>(survey.fileLength)) +
              " referenced by no record");
  // Header faults have returned above, so the damage told here is counted in records.
  if (!intact) PointToRecover(archive, output);
  if (!intact) {
    output.Error(archive + ": damaged: " + std::to_string(survey.damagedRecords) + " of " +
                 std::to_string(survey.records.size()) + " records are unsound (named above)");
  }
  return intact ? kExitOk : kExitRefused;
}

}  // namespace

int RunVerify(const CommandLine& options, const Output& output) {
  // The worst verdict decides: an archive that cannot be read at all (2)
  // outweighs a damaged one (1).
  int code = kExitOk;
  // VerifyOne runs for every archive, so a damaged one does not stop those after it. std::max
  // relies on the exit codes rising with severity: results of 1 and then 2 give 2, in either
  // order. With no archives the code stays kExitOk.
  for (const std::string& archive : options.archives) code = std::max(code, VerifyOne(archive, output));
  return code;
}

}  // namespace mirelune::hrvpack
