// hrvpack verify: what is sound and what is not in each archive, record by
// record, with the notes that are no damage (shadowed names, dead bytes).

#include <algorithm>

#include "apps/hrvpack/commands.h"
#include "apps/hrvpack/exit_codes.h"

namespace mirelune::hrvpack {

namespace {

using archive::ArchiveVerdict;
using archive::InspectedRecord;
using archive::PackInspection;

int VerifyOne(const std::string& archive, const Output& output) {
  std::optional<std::string> path = HostPath(archive, output);
  if (!path) return kExitUsage;
  const PackInspection inspection = archive::InspectPack(path->c_str());
  if (inspection.verdict == ArchiveVerdict::kNotArchive || inspection.verdict == ArchiveVerdict::kUnreadable) {
    return ReportNotIntact(archive, inspection, output);
  }
  const bool intact = inspection.verdict == ArchiveVerdict::kIntact;
  output.Line(archive + ": " + (intact ? "intact" : "damaged"));
  const PackHeader& header = inspection.header;
  if (inspection.headerFault != archive::HeaderFault::kNone) {
    output.Line("  the header " + std::string(archive::HeaderFaultText(inspection.headerFault)) +
                (inspection.headerFault == archive::HeaderFault::kTruncated
                     ? " (" + std::to_string(inspection.fileLength) + " bytes)"
                     : " (index at offset " + std::to_string(header.dwIndexOffset) + ", " +
                           std::to_string(header.dwIndexSize) + " bytes; the file has " +
                           std::to_string(inspection.fileLength) + ")"));
    return kExitRefused;
  }
  output.Line("  header: index at offset " + std::to_string(header.dwIndexOffset) + ", " +
              std::to_string(inspection.records.size()) + " records (" + std::to_string(header.dwIndexSize) +
              " bytes)");
  for (size_t i = 0; i < inspection.records.size(); ++i) {
    if (inspection.records[i].faults == 0) continue;
    for (const std::string& fault : RecordFaultTexts(inspection, i)) {
      output.Line("  " + RecordText(inspection, static_cast<int64_t>(i)) + ": " + fault);
    }
  }
  if (inspection.indexTailBytes != 0) {
    output.Line("  note: the index ends in " + std::to_string(inspection.indexTailBytes) +
                " bytes that make no whole record; readers ignore them");
  }
  for (size_t i = 0; i < inspection.records.size(); ++i) {
    const InspectedRecord& row = inspection.records[i];
    if (row.shadowedBy < 0) continue;
    output.Line("  note: " + RecordText(inspection, static_cast<int64_t>(i)) + " is shadowed by " +
                RecordText(inspection, row.shadowedBy) + ": the game's lookup never reaches it");
  }
  output.Line("  " + std::to_string(inspection.records.size()) + " entries, " +
              std::to_string(inspection.damagedRecords) + " damaged, " + std::to_string(inspection.shadowedRecords) +
              " shadowed; " + std::to_string(inspection.fileLength) + " bytes, " +
              ShareText(inspection.unreferencedBytes, static_cast<uint64_t>(inspection.fileLength)) +
              " referenced by no record");
  return intact ? kExitOk : kExitRefused;
}

}  // namespace

int RunVerify(const CommandLine& options, const Output& output) {
  // The worst verdict decides: an archive that cannot be read at all (2)
  // outweighs a damaged one (1).
  int code = kExitOk;
  for (const std::string& archive : options.archives) code = std::max(code, VerifyOne(archive, output));
  return code;
}

}  // namespace mirelune::hrvpack
