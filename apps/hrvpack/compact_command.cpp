// hrvpack compact: the archive rewritten without unreferenced bytes, checked
// before it replaces anything.

#include "apps/hrvpack/commands.h"
#include "apps/hrvpack/exit_codes.h"
#include "archive/pack_compaction.h"
#include "host/tool_files.h"
#include "host/win32_constants.h"

namespace mirelune::hrvpack {

namespace {

namespace w = win32;
using archive::CompactionOutcome;

// At most this many damaged records are named; verify names them all.
constexpr size_t kFaultsShown = 10;

}  // namespace

// Lets CompactPack do the work and turns its outcome into messages and an exit code. An archive
// that cannot be read ends with kExitUsage; damage, a failed write or a failed check ends with
// kExitRefused.
int RunCompact(const CommandLine& options, const Output& output) {
  std::optional<std::string> archivePath = HostPath(options.archive, output);
  if (!archivePath || !IsReadableInput(options.archive, *archivePath, output)) return kExitUsage;
  // Empty means in place, for CompactPack as for the access callback and the read-only step below.
  std::string outputPath;
  if (!options.output.empty()) {
    std::optional<std::string> path = HostPath(options.output, output);
    if (!path) return kExitUsage;
    outputPath = *path;
  }
  const std::string target = options.output.empty() ? options.archive : options.output;
  // What a compaction that failed leaves: the archive as it was, and no OUT.
  const std::string untouched = options.output.empty() ? target + " is as it was" : target + " was not written";
  archive::CompactionReport report;
  // The compacted file gets the archive's access: compacting must not let
  // more people read or write it. In place it also keeps the owner.
  bool accessFailed = false;
  // Read before the compaction, because in place the path afterwards names the newly written file.
  const bool readOnly = platform::HasReadOnlyAttribute(*archivePath);
  const CompactionOutcome outcome =
      archive::CompactPack(*archivePath, outputPath, &report, [&](const std::string& temporaryPath) {
        // Works on the temporary file, before it gets its final name. The last argument is true
        // only in place, where the owner is carried over as well. The error code alone would not
        // show which step failed, so accessFailed records that it came from here.
        const uint32_t error = platform::CarryFileAccess(*archivePath, temporaryPath, outputPath.empty());
        accessFailed = error != w::kErrorSuccess;
        return error;
      });
  const archive::PackSurvey& before = report.before;
  switch (outcome) {
    case CompactionOutcome::kCompacted: {
      const uint64_t was = static_cast<uint64_t>(before.fileLength);
      if (readOnly) {
        // The attribute goes onto the file that now holds the compacted archive: OUT when one was
        // given, else the archive itself.
        const std::string& done = outputPath.empty() ? *archivePath : outputPath;
        if (uint32_t error = platform::SetReadOnlyAttribute(done)) {
          output.Error(target + ": compacted, but it could not be made read-only again (" + SystemText(error) + ")");
        }
      }
      // With 1000 bytes before and 750 after, ShareText gets 250 of 1000.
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
      // Called for its message only; its exit code is dropped, since a damaged archive that is not
      // compacted is a refusal.
      ReportNotIntact(options.archive, before, output);
      size_t shown = 0;
      for (size_t i = 0; i < before.records.size() && shown < kFaultsShown; ++i) {
        // Intact records do not count towards kFaultsShown, so damage far down the index is still
        // named. The check also ensures that there is a fault behind the front() below.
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
      } else if (accessFailed) {
        output.Error(options.archive + ": not compacted: the compacted file cannot be given the archive's " +
                     (options.output.empty() ? "owner and permissions" : "permissions") + " (" +
                     SystemText(report.error) + "); " + untouched);
      } else {
        // Said only for OUT: in place the folder is the one the archive was just read from.
        const bool noFolder = !options.output.empty() && report.error == w::kErrorPathNotFound;
        output.Error(options.archive + ": not compacted (" + SystemText(report.error) + "); " + untouched +
                     (noFolder ? ": its folder does not exist" : ""));
      }
      return kExitRefused;
    case CompactionOutcome::kCheckFailed: {
      std::string why;
      switch (report.check) {
        case archive::CompactionCheck::kNotIntact: why = "the written file does not verify as a copy of its records"; break;
        case archive::CompactionCheck::kLookupDiffers:
          why = "the lookup of " + RecordText(before, report.record) + " gives other bytes in the written file";
          break;
        // Any other check result is told as a comparison that could not be made, with the system's
        // error.
        default:
          why = "the data of " + RecordText(before, report.record) + " could not be compared (" +
                SystemText(report.error) + ")";
          break;
      }
      output.Error(options.archive + ": not compacted: " + why + "; " + untouched);
      return kExitRefused;
    }
  }
  // Each case above returns, so only an outcome outside the listed ones gets here, and it counts
  // as a refusal.
  return kExitRefused;
}

}  // namespace mirelune::hrvpack
