// hrvpack list: the entries in index order. A damaged archive is listed as
// far as its index can be read, and the exit code says it is damaged.

#include <cstdio>
#include <nlohmann/json.hpp>

#include "apps/hrvpack/commands.h"
#include "apps/hrvpack/exit_codes.h"
#include "host/file_tree.h"

namespace mirelune::hrvpack {

namespace {

using archive::SurveyedRecord;
using archive::PackSurvey;

// Right-aligns the number in the given width. A longer number is printed whole and pushes the rest
// of its line to the right. The 32 bytes hold the 20 digits of the largest uint64_t and the widths
// used here.
std::string Column(uint64_t value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%*llu", width, static_cast<unsigned long long>(value));
  return text;
}

// A row can carry both marks. The test is >= 0 because record 0 can be the one that shadows; a
// negative shadowedBy means that none does.
std::string Marks(const PackSurvey& survey, size_t i) {
  const SurveyedRecord& row = survey.records[i];
  std::string marks;
  if (row.shadowedBy >= 0) marks += "  (shadowed by record " + std::to_string(row.shadowedBy) + ")";
  if (row.faults != 0) marks += "  (damaged)";
  return marks;
}

std::string Summary(const PackSurvey& survey) {
  // Without a sound header there is no index, and no telling which bytes
  // the entries use.
  if (survey.headerFault != archive::HeaderFault::kNone) {
    return "no entries: the header " + std::string(archive::HeaderFaultText(survey.headerFault)) + ", " +
           std::to_string(survey.fileLength) + " bytes";
  }
  // With 3 records, 200 bytes and 50 of them unreferenced this reads "3 entries, 200 bytes; 50
  // bytes (25.0%) referenced by no record".
  return std::to_string(survey.records.size()) + (survey.records.size() == 1 ? " entry" : " entries") +
         ", " + std::to_string(survey.fileLength) + " bytes; " +
         ShareText(survey.unreferencedBytes, static_cast<uint64_t>(survey.fileLength)) +
         " referenced by no record";
}

std::string TextListing(const PackSurvey& survey, bool longForm) {
  // The headings are spaced to match the widths passed to Column below (6, 13, 13, 13 and 12 in
  // the long form, 9 in the short one), so a change to one needs the same change to the other.
  std::string text = longForm ? "Record  Name offset  Name length  Data offset   Data size  Fifth word  Name\n"
                              : "     Size  Name\n";
  for (size_t i = 0; i < survey.records.size(); ++i) {
    const SurveyedRecord& row = survey.records[i];
    const PackIndexEntry& r = row.record;
    if (longForm) {
      // "0x" and eight digits take 10 characters and a NUL, so the word always fills the same
      // column.
      char word[16];
      std::snprintf(word, sizeof word, "0x%08x", r.dwReserved);
      text += Column(i, 6) + Column(r.dwNameOffset, 13) + Column(r.dwNameLength, 13) + Column(r.dwDataOffset, 13) +
              Column(r.dwDataSize, 12) + "  " + word + "  ";
    } else {
      text += Column(r.dwDataSize, 9) + "  ";
    }
    // ShownName escapes control characters, so a line break inside a stored name cannot split its
    // row in two.
    text += ShownName(row.name) + Marks(survey, i) + "\n";
  }
  return text + Summary(survey) + "\n";
}

std::string JsonListing(const std::string& archive, const PackSurvey& survey) {
  // ordered_json keeps the keys in the order they are set; plain json would sort them by name.
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (size_t i = 0; i < survey.records.size(); ++i) {
    const SurveyedRecord& row = survey.records[i];
    const PackIndexEntry& r = row.record;
    nlohmann::ordered_json entry;
    entry["record"] = i;
    // dump throws on a string that is not UTF-8, so the raw Shift-JIS bytes must not go in
    // unconverted.
    entry["name"] = platform::ShiftJisForDisplay(row.name);  // JSON escapes control characters itself
    entry["size"] = r.dwDataSize;
    entry["name_offset"] = r.dwNameOffset;
    entry["name_length"] = r.dwNameLength;
    entry["data_offset"] = r.dwDataOffset;
    entry["fifth_word"] = r.dwReserved;
    // A default-built value is JSON null, so an entry that nothing shadows still has the key. Both
    // arms are wrapped because the conditional needs one common type.
    entry["shadowed_by"] = row.shadowedBy >= 0 ? nlohmann::ordered_json(row.shadowedBy) : nlohmann::ordered_json();
    entry["damaged"] = row.faults != 0;
    entries.push_back(std::move(entry));
  }
  nlohmann::ordered_json all;
  all["archive"] = archive;
  all["file_size"] = survey.fileLength;
  all["entry_count"] = survey.records.size();
  all["unreferenced_bytes"] = survey.unreferencedBytes;
  all["intact"] = survey.verdict == archive::ArchiveVerdict::kIntact;
  all["entries"] = std::move(entries);
  return all.dump(2) + "\n";
}

}  // namespace

int RunList(const CommandLine& options, const Output& output) {
  std::optional<std::string> path = HostPath(options.archive, output);
  if (!path || !IsReadableInput(options.archive, *path, output)) return kExitUsage;
  const PackSurvey survey = archive::SurveyPack(path->c_str());
  // These two verdicts leave no entries to list, so only the error is written.
  if (survey.verdict == archive::ArchiveVerdict::kNotArchive ||
      survey.verdict == archive::ArchiveVerdict::kUnreadable) {
    return ReportNotIntact(options.archive, survey, output);
  }
  output.out(options.json ? JsonListing(options.archive, survey) : TextListing(survey, options.longForm));
  // For a damaged archive the listing is already out when this adds the error and gives
  // kExitRefused; for an intact one it writes nothing and gives kExitOk.
  return ReportNotIntact(options.archive, survey, output);
}

}  // namespace mirelune::hrvpack
