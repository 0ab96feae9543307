// hrvpack recover: a damaged archive brought back to its newest earlier
// index that verifies, with what that changes for the game's lookups.

#include "apps/hrvpack/commands.h"
#include "apps/hrvpack/exit_codes.h"
#include "archive/pack_recovery.h"

namespace mirelune::hrvpack {

namespace {

using archive::ArchiveVerdict;
using archive::IndexPosition;
using archive::LookupChange;
using archive::RecoveryPlan;
using archive::RecoveryWrite;

// "offset 284 (3 records, 60 bytes)"
std::string IndexText(IndexPosition index) {
  // The division rounds down, so bytes at the end that make no whole record are not counted,
  // though the size printed after it includes them.
  const uint32_t records = index.size / sizeof(PackIndexEntry);
  return "offset " + std::to_string(index.offset) + " (" + std::to_string(records) +
         (records == 1 ? " record, " : " records, ") + std::to_string(index.size) + " bytes)";
}

// Used for both sides of a change, so that the reader can compare size and place of the old and
// the new content.
std::string DataText(const PackIndexEntry& record) {
  return std::to_string(record.dwDataSize) + " bytes at offset " + std::to_string(record.dwDataOffset);
}

// Why the archive does not survey intact under its header's index.
std::string DamageText(const RecoveryPlan& plan) {
  // This is the survey of the index that the header names now, not of the earlier one that the
  // search found. Its header fault has to be ruled out before its record counts say anything.
  const archive::PackSurvey& current = plan.search.current;
  if (current.headerFault != archive::HeaderFault::kNone) {
    return "the header " + std::string(archive::HeaderFaultText(current.headerFault));
  }
  return "the index the header names has " + std::to_string(current.damagedRecords) + " unsound of " +
         std::to_string(current.records.size()) + " records";
}

// The words may be a noun, a noun with its verb, or a verb alone: 1 with "is" and "are" gives "1
// is", and 0 takes the plural, "0 are".
std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Names that go back have a record on both sides, so both are shown. Names that disappear have
// none in the recovered index, so only their record number in the damaged one is given.
void ReportChanges(const RecoveryPlan& plan, const Output& output) {
  for (const LookupChange& change : plan.goBack) {
    output.Line("  back to earlier content: '" + ShownName(change.name) + "' (" + DataText(change.recovered) +
                "; the damaged index gave " + DataText(change.damaged) + ")");
  }
  for (const LookupChange& change : plan.disappear) {
    output.Line("  gone: '" + ShownName(change.name) + "' (record " + std::to_string(change.damagedRecord) +
                " of the damaged index)");
  }
  if (plan.unreadableRecords > 0) {
    // The ending "be read" has to fit both forms: 4 of 4 gives "none of the 4 records the header
    // named can be read", 2 of 4 gives "2 of the 4 records the header named cannot be read".
    const std::string which = plan.unreadableRecords == plan.namedRecords
                                  ? "none of the " + std::to_string(plan.namedRecords) + " records the header named can"
                                  : std::to_string(plan.unreadableRecords) + " of the " +
                                        std::to_string(plan.namedRecords) + " records the header named cannot";
    output.Line("  " + which + " be read (past the end of the file, or no name): what they held is not known");
  }
}

}  // namespace

// Planning comes first, and MakeIndexCurrent is the only step here that writes to the archive.
// Each way out before it therefore leaves the file as it was, which is what the messages promise.
int RunRecover(const CommandLine& options, const Output& output) {
  std::optional<std::string> path = HostPath(options.archive, output);
  if (!path) return kExitUsage;
  const RecoveryPlan plan = archive::PlanRecovery(path->c_str());
  const archive::PackSurvey& current = plan.search.current;
  switch (current.verdict) {
    case ArchiveVerdict::kIntact:
      output.Line(options.archive + ": intact; nothing to recover");
      return kExitOk;
    case ArchiveVerdict::kNotArchive:
    case ArchiveVerdict::kUnreadable:
      return ReportNotIntact(options.archive, current, output);
    case ArchiveVerdict::kDamaged: break;
  }
  // Tested before found, because a search that stopped early proves nothing about the part it did
  // not reach.
  if (plan.search.error != 0) {
    output.Error(options.archive + ": the search stopped (" + SystemText(plan.search.error) + "); nothing written");
    return kExitRefused;
  }
  if (!plan.search.found) {
    output.Error(options.archive + ": damaged (" + DamageText(plan) + "), and no earlier index in it verifies (" +
                 std::to_string(plan.search.bytesScanned) + " bytes searched); nothing written");
    return kExitRefused;
  }

  // Taken from the survey made before the write, so it still names the old index when the report
  // is printed.
  const IndexPosition named{current.header.dwIndexOffset, current.header.dwIndexSize};
  output.Line(options.archive + ": damaged: " + DamageText(plan));
  // A dry run skips only this block and shares the report below, so it shows the same changes that
  // a real run would make.
  if (!options.dryRun) {
    uint32_t error = 0;
    switch (archive::MakeIndexCurrent(path->c_str(), plan, &error)) {
      case RecoveryWrite::kDone: break;
      case RecoveryWrite::kChanged:
        output.Error(options.archive + ": changed by someone else while it was searched; nothing written");
        return kExitRefused;
      case RecoveryWrite::kFailed:
        output.Error(options.archive + ": not recovered (" + SystemText(error) + "); the header is as it was");
        return kExitRefused;
    }
  }
  // Printed only after the write has succeeded, so "made" is never said of a failed one. found
  // holds a value here, since an empty one returned above.
  output.Line(std::string(options.dryRun ? "  would make " : "  made ") + "the index at " +
              IndexText(*plan.search.found) + " current in place of the one at " + IndexText(named));
  ReportChanges(plan, output);
  // With one name going back and none gone, this reads "1 entry goes back to earlier content, 0
  // are gone", followed by the hint about the update.
  output.Line("  " + Plural(plan.search.recovered.records.size(), "entry", "entries") + "; " +
              Plural(plan.goBack.size(), "entry goes", "entries go") + " back to earlier content, " +
              Plural(plan.disappear.size(), "is", "are") + " gone" +
              (plan.goBack.empty() && plan.disappear.empty() ? "" : "; running the update again brings them up to date"));
  // A dry run has to end before the survey below, which would find the unchanged file still
  // damaged.
  if (options.dryRun) {
    output.Line("  nothing written (--dry-run)");
    return kExitOk;
  }
  // The archive as the game now reads it.
  const archive::PackSurvey after = archive::SurveyPack(path->c_str());
  // A finished write is not enough for kExitOk: the file is read afresh and has to verify under
  // its new header.
  if (after.verdict != ArchiveVerdict::kIntact) {
    output.Error(options.archive + ": the header was rewritten, but the archive does not verify; see hrvpack verify");
    return kExitRefused;
  }
  return kExitOk;
}

}  // namespace mirelune::hrvpack
