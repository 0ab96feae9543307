// hrvpack compact: the archive rewritten without unreferenced bytes, checked
// before it replaces anything.

#include "apps/hrvpack/commands.h"
#include "apps/hrvpack/exit_codes.h"
#include "archive/pack_compaction.h"
#include "host/win32_constants.h"

namespace mirelune::hrvpack {

namespace {

namespace w = win32;
using archive::CompactionOutcome;

// At most this many damaged records are named; verify names them all.
constexpr size_t kFaultsShown = 10;

}  // namespace

int RunCompact(const CommandLine& options, const Output& output) {
  std::optional<std::string> archivePath = HostPath(options.archive, output);
  if (!archivePath) return kExitUsage;
  std::string outputPath;
  if (!options.output.empty()) {
    std::optional<std::string> path = HostPath(options.output, output);
    if (!path) return kExitUsage;
    outputPath = *path;
  }
  const std::string target = options.output.empty() ? options.archive : options.output;
  archive::CompactionReport report;
  const CompactionOutcome outcome = archive::CompactPack(*archivePath, outputPath, &report);
  const archive::PackSurvey& before = report.before;
  switch (outcome) {
    case CompactionOutcome::kCompacted: {
      const uint64_t was = static_cast<uint64_t>(before.fileLength);
      output.Line("Compacted " + options.archive + (options.output.empty() ? "" : " into " + options.output) + ": " +
                  std::to_string(was) + " -> " + std::to_string(report.newLength) + " bytes, " +
                  ShareText(was - report.newLength, was) + " removed, " + std::to_string(before.records.size()) +
                  " entries");
      return kExitOk;
    }
    case CompactionOutcome::kNotArchive:
      return ReportNotIntact(options.archive, before, output);
    case CompactionOutcome::kUnreadable:
      output.Error(options.archive + ": cannot be read (" + SystemText(report.error) + ")");
      return kExitUsage;
    case CompactionOutcome::kDamaged: {
      ReportNotIntact(options.archive, before, output);
      size_t shown = 0;
      for (size_t i = 0; i < before.records.size() && shown < kFaultsShown; ++i) {
        if (before.records[i].faults == 0) continue;
        output.Error(options.archive + ": " + RecordText(before, int64_t(i)) + ": " +
                     RecordFaultTexts(before, i).front());
        ++shown;
      }
      output.Error(options.archive + ": not compacted; it is as it was");
      return kExitRefused;
    }
    case CompactionOutcome::kFailed:
      if (report.error == w::kErrorAlreadyExists || report.error == w::kErrorFileExists) {
        output.Error(target + ": exists; compact writes a new file there only");
      } else {
        output.Error(options.archive + ": not compacted (" + SystemText(report.error) + "); " + target +
                     " is as it was");
      }
      return kExitRefused;
    case CompactionOutcome::kCheckFailed: {
      std::string why;
      switch (report.check) {
        case archive::CompactionCheck::kNotIntact: why = "the written file does not verify as a copy of its records"; break;
        case archive::CompactionCheck::kLookupDiffers:
          why = "the lookup of " + RecordText(before, report.record) + " gives other bytes in the written file";
          break;
        default:
          why = "the data of " + RecordText(before, report.record) + " could not be compared (" +
                SystemText(report.error) + ")";
          break;
      }
      output.Error(options.archive + ": not compacted: " + why + "; " + target + " is as it was");
      return kExitRefused;
    }
  }
  return kExitRefused;
}

}  // namespace mirelune::hrvpack
