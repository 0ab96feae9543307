#include "apps/mirelune-bundle/list_lint.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "apps/mirelune-bundle/bundle_names.h"
#include "apps/shared/system_text.h"
#include "apps/mirelune-bundle/list_encoding.h"
#include "apps/shared/shown_text.h"
#include "archive/file_handle.h"
#include "archive/pack_file.h"
#include "archive/pack_index_cache.h"
#include "archive/relative_path.h"
#include "host/host_services.h"
#include "engine/list_line.h"
#include "engine/list_walk.h"
#include "engine/messages.h"
#include "engine/text_file.h"
#include "engine/update_checks.h"
#include "engine/update_list.h"
#include "host/tool_files.h"
#include "host/win32_constants.h"

namespace mirelune::bundle {

namespace {

using program::SystemText;

namespace w = win32;

constexpr uint8_t kCtrlZ = 0x1A;

// Quotes a name for a message. The bytes are converted to UTF-8 first, and control characters are
// escaped in the converted text.
std::string Shown(std::string_view ansi) {
  // Appended in steps: GCC 12 warns falsely about "'" + a returned string.
  std::string quoted(1, '\'');
  quoted += program::EscapeControlCharacters(Host().AnsiToUtf8(ansi));
  quoted += '\'';
  return quoted;
}

// One line of the file as the updater's reader hands it out: one piece, or
// several for a line longer than 255 characters.
struct ListLine {
  int number = 0;
  std::vector<std::string> pieces;  // as read, line feed included

  // Length in bytes over the pieces, without the closing line feed: pieces of 255 and 46 bytes,
  // the second ending in a line feed, give 300.
  size_t Length() const {
    size_t length = 0;
    for (const std::string& piece : pieces) length += piece.size();
    if (!pieces.empty() && !pieces.back().empty() && pieces.back().back() == '\n') --length;
    return length;
  }
};

// A row that the updater stores, with the line it came from.
struct LintRow {
  int line = 0;
  UpdateCommand row;
};

// Joins the reader's pieces back into numbered lines. Only a piece that ends in a line feed closes
// its line, so the pieces of a long line share one number, and a last line without a line feed
// still counts. atLineStart begins true, so there is a line to append the first piece to.
std::vector<ListLine> ReadLines(TextFileReader& reader) {
  std::vector<ListLine> lines;
  char buffer[kListLineBufferSize];
  int length = 0;
  bool atLineStart = true;
  int number = 1;
  while (reader.ReadLine(buffer, kListLineBufferSize, &length)) {
    if (atLineStart) lines.push_back({number, {}});
    lines.back().pieces.emplace_back(buffer, static_cast<size_t>(length));
    // Looks at the piece's last byte, so a successful ReadLine has to give a length of at least 1.
    atLineStart = buffer[length - 1] == '\n';
    if (atLineStart) ++number;
  }
  return lines;
}

// The fields the pattern would go on finding if it read more than three:
// everything after the letter, split at blanks (up to a NUL, as the parser).
int CountWords(const std::string& piece) {
  int words = 0;
  const char* text = piece.c_str();
  if (*text == '\0') return 0;
  // Only the letter itself is skipped, so a field that follows it without a blank counts too: "Ca
  // b" gives 2.
  ++text;
  while (*text != '\0') {
    while (IsListBlank(*text)) ++text;
    if (*text == '\0') break;
    ++words;
    while (*text != '\0' && !IsListBlank(*text)) ++text;
  }
  return words;
}

// False for an empty piece and for one of blanks and NULs alone. ReadLine uses it to tell whether
// the part of a long line behind the first piece holds anything.
bool HasText(std::string_view text) {
  for (char c : text) {
    if (!IsListBlank(c) && c != '\0') return true;
  }
  return false;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Used with UpperAscii to explain lower-case letters: "c" becomes "C" and earns the hint about
// upper case, while "x" becomes "X" and does not.
bool IsCommandLetter(char c) {
  return c == 'C' || c == 'R' || c == 'I' || c == 'P' || c == 'E' || c == 'N';
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

// Serves a single run: Run fills the members and moves result_ out at the end, so another check
// needs a new object.
class Linter {
 public:
  LintResult Run() {
    TextFileReader reader;
    // Returns before listRead is set and without findings, so a caller must look at listRead to
    // tell an unread list from one with nothing to report.
    if (!reader.Open(kUpdateListFileName)) return result_;
    result_.listRead = true;
    std::vector<ListLine> lines = ReadLines(reader);
    // Numbers start at 1 and ReadLines skips none, so the last number is also the count.
    result_.lines = lines.empty() ? 0 : lines.back().number;
    for (const ListLine& line : lines) ReadLine(line);
    result_.rows = static_cast<int>(rows_.size());
    if (rows_.empty()) {
      Add(0, Severity::kError, "no-rows",
          std::string("the list yields no row: the updater stops with \"") + messages::kAbortList + "\"");
    }
    CheckCtrlZ();
    for (LintFinding& finding : CheckListFileEncoding()) result_.findings.push_back(std::move(finding));
    CheckRows();
    std::stable_sort(result_.findings.begin(), result_.findings.end(),
                     [](const LintFinding& a, const LintFinding& b) { return a.line < b.line; });
    return std::move(result_);
  }

 private:
  void Add(int line, Severity severity, const char* check, std::string message) {
    result_.findings.push_back({line, severity, check, std::move(message)});
  }

  // --- How each line is read --------------------------------------------------

  void ReadLine(const ListLine& line) {
    bool continuationRow = false;
    std::string continuationLetters;
    // Each piece is parsed on its own. A later piece that happens to begin like a command is
    // therefore stored as a row as well, under the same line number.
    for (size_t k = 0; k < line.pieces.size(); ++k) {
      const std::string& piece = line.pieces[k];
      ParsedListLine parsed = ParseListLine(piece.c_str());
      UpdateCommand row;
      const bool stored = StoreListRow(parsed, row);
      if (stored) rows_.push_back({line.number, row});
      if (k == 0) {
        CheckFirstPiece(line.number, piece, parsed, stored);
      } else if (stored) {
        continuationRow = true;
        // Each letter is kept once, in order of appearance: later pieces that give C, R and C are
        // reported as 'C', 'R'.
        if (continuationLetters.find(parsed.letter) == std::string::npos) continuationLetters += parsed.letter;
      }
    }
    const size_t length = line.Length();
    if (length <= kMaxListLine) return;

    const std::string prefix = "the line is " + std::to_string(length) +
                               " bytes long; the updater reads lines in pieces of at most 255 bytes";
    if (continuationRow) {
      std::string letters;
      for (char c : continuationLetters) letters += std::string(letters.empty() ? "" : ", ") + "'" + c + "'";
      Add(line.number, Severity::kError, "long-line",
          prefix + ", and a later piece becomes a row of its own (" + letters + ")");
      return;
    }
    // No later piece became a row here, so the question is whether the first one did and text was
    // cut off behind it.
    ParsedListLine first = ParseListLine(line.pieces.front().c_str());
    UpdateCommand row;
    bool restHasText = false;
    for (size_t k = 1; k < line.pieces.size(); ++k) restHasText = restHasText || HasText(line.pieces[k]);
    if (StoreListRow(first, row) && restHasText) {
      Add(line.number, Severity::kError, "long-line",
          prefix + ": the '" + std::string(1, first.letter) + "' row keeps only what stands in its first 255 bytes");
      return;
    }
    Add(line.number, Severity::kWarning, "long-line", prefix + " (no piece becomes a row)");
  }

  // Explains what became of a line's first piece: a stored row may have lost surplus fields, and a
  // piece that was not stored may have been meant as a row. A piece that starts with neither an
  // ASCII letter nor a blank gets no finding.
  void CheckFirstPiece(int number, const std::string& piece, const ParsedListLine& parsed, bool stored) {
    if (parsed.converted == 0) return;
    const char letter = parsed.letter;
    const int words = CountWords(piece);
    if (stored) {
      const bool extra = ((letter == 'C' || letter == 'R' || letter == 'P') && words > 1) ||
                         (letter == 'I' && words > 3) || ((letter == 'E' || letter == 'N') && words > 0);
      if (extra) {
        const char* kept = letter == 'I' ? "the first three fields" : (letter == 'E' || letter == 'N')
                                                                          ? "the letter alone"
                                                                          : "the first field";
        Add(number, Severity::kWarning, "ignored-text",
            std::string("the updater keeps ") + kept + " of a '" + letter +
                "' row and ignores the rest (fields are separated by blanks, so a name cannot hold one)");
      }
      return;
    }
    if (letter == 'C' || letter == 'R') {
      Add(number, Severity::kError, "missing-field",
          std::string("the '") + letter + "' row needs a path; the updater skips this line");
      return;
    }
    if (letter == 'I') {
      Add(number, Severity::kError, "missing-field",
          "an 'I' row needs an archive and a source (and optionally an entry name); the updater skips this line");
      return;
    }
    if (IsAsciiLetter(letter)) {
      std::string message = std::string("'") + letter + "' is not a command letter";
      if (IsCommandLetter(UpperAscii(letter))) message += " (the letters are upper case)";
      Add(number, Severity::kWarning, "not-a-command", message + "; the updater reads the line as a comment");
      return;
    }
    if (letter == ' ' || letter == '\t') {
      size_t start = piece.find_first_not_of(" \t");
      if (start == std::string::npos) return;
      UpdateCommand row;
      // Parsed again from the first character that is not a blank, and reported only if that would
      // give a row: "  C a.txt" is reported, an indented "; note" is not.
      ParsedListLine shifted = ParseListLine(piece.c_str() + start);
      if (StoreListRow(shifted, row)) {
        Add(number, Severity::kWarning, "leading-blank",
            std::string("the line begins with a blank, so the updater skips it; without the blank it would be a '") +
                shifted.letter + "' row");
      }
    }
  }

  // Text mode ends the input at a Ctrl-Z: whatever follows it is never read.
  void CheckCtrlZ() {
    // The file is read again as raw bytes, because the text reader stops at the Ctrl-Z and cannot
    // show what lies behind it.
    CFileHandle file;
    if (!file.OpenForRead(kUpdateListFileName)) return;
    std::vector<char> buffer(1 << 16);
    int line = 1;
    bool found = false;
    uint64_t after = 0;
    int ctrlZLine = 0;
    for (;;) {
      uint32_t got = file.Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
      if (got == 0) break;
      for (uint32_t i = 0; i < got; ++i) {
        const auto byte = static_cast<uint8_t>(buffer[i]);
        if (!found) {
          if (byte == kCtrlZ) {
            found = true;
            ctrlZLine = line;
          } else if (byte == '\n') {
            ++line;
          }
        } else if (byte != kCtrlZ && !IsListBlank(static_cast<char>(byte))) {
          ++after;
        }
      }
    }
    // A Ctrl-Z followed by nothing but blanks or more Ctrl-Z bytes costs no text, so it is not
    // reported.
    if (after > 0) {
      Add(ctrlZLine, Severity::kWarning, "after-ctrl-z",
          "the line holds a Ctrl-Z byte (0x1A): the updater stops reading there, and the text after it (" +
              std::to_string(after) + " bytes) is never read");
    }
  }

  // --- What the rows ask of the bundle ----------------------------------------

  // What lint knows of the pack that the last P row named; the pack itself
  // is the walk's (the rows' `pack`).
  struct SelectedPack {
    std::string path;
    int line = 0;
    bool opened = false;  // the walk opens it (not for a refused path or a pipe)
    // For each entry name (exactly as stored) that a lookup can never reach:
    // the row that the lookup finds instead, and its name.
    struct Shadow {
      int32_t first;
      std::string firstName;
    };
    std::map<std::string, Shadow> shadowedBy;
  };

  // The updater's first two passes refuse a path that leaves its folder
  // before they look for the file, whatever E/N say.
  bool Refused(const LintRow& row, const std::string& path, const char* what, const char* abort) {
    // A true result also means that the finding has been added, so callers stop there and do not
    // report the path again.
    const archive::PathVerdict verdict = archive::CheckRelativePath(path);
    if (verdict.StaysInside()) return false;
    Add(row.line, Severity::kError, "refused-path",
        std::string("the ") + what + " " + Shown(path) + " " + archive::PathProblemText(verdict.problem) +
            ": the updater refuses it and stops with \"" + abort + "\"");
    return true;
  }

  // Judges a P row's pack before the walk takes it as current.
  void SelectPack(const LintRow& row) {
    // Reset first, so that no shadowed names of the previous pack remain when this one is refused
    // or missing.
    pack_ = SelectedPack{};
    pack_.path = row.row.strField1;
    pack_.line = row.line;
    // Returning here leaves opened false, and the opener in CheckRows then gives the walk no pack.
    if (!pack_.path.empty() && Refused(row, pack_.path, "pack path", messages::kAbortSource)) return;
    if (!pack_.path.empty() && platform::InspectInput(pack_.path) == platform::InputKind::kSpecial) {
      // Reading it could wait forever, as the updater would.
      Add(row.line, Severity::kError, "damaged-pack",
          "the pack " + Shown(pack_.path) + " is not a regular file (a pipe, a socket or a device): the updater "
          "cannot read a pack from it");
      return;
    }
    // Set before the index is read, so a missing or damaged pack is still handed to the walk as a
    // pack file and later sources are looked up through it.
    pack_.opened = true;
    if (pack_.path.empty()) return;
    std::shared_ptr<archive::ParsedIndex> index;
    const uint32_t error = packIndexes_.Acquire(pack_.path.c_str(), index);
    if (error == w::kErrorFileNotFound || error == w::kErrorPathNotFound) {
      Add(row.line, Severity::kWarning, "missing-pack",
          "the pack " + Shown(pack_.path) + " is not in the bundle: the rows after it take their sources from loose files");
      return;
    }
    if (error != w::kErrorSuccess) {
      Add(row.line, Severity::kError, "damaged-pack",
          "the pack " + Shown(pack_.path) + " cannot be read (" + SystemText(error) +
              "): the updater takes no source from it");
      return;
    }
    // FirstOf gives the entry that a lookup of this name finds. With entry 0 "A.TXT" and entry 3
    // "a.txt", entry 0 finds itself and is passed over, while entry 3 finds 0 and is recorded as
    // shadowed.
    for (uint32_t i = 0; i < index->count; ++i) {
      const std::optional<std::string_view> name = index->NameOf(static_cast<int32_t>(i));
      const int32_t first = index->FirstOf(i);
      if (!name || first == static_cast<int32_t>(i)) continue;
      const std::string firstName(*index->NameOf(first));
      pack_.shadowedBy.emplace(std::string(*name), SelectedPack::Shadow{first, firstName});
      // The map is filled at each selection, because pack_ was reset, but the warnings are given
      // once per pack: for the rows P a, P b, P a, they appear at the first row only.
      if (reportedPacks_.count(FileNameKey(pack_.path)) != 0) continue;
      Add(row.line, Severity::kWarning, "shadowed-entry",
          "entry " + std::to_string(i) + " " + Shown(*name) + " of the pack " + Shown(pack_.path) +
              " is never read: the lookup, which ignores the case of ASCII letters, finds entry " +
              std::to_string(first) + " " + Shown(firstName) + " first");
    }
    reportedPacks_.insert({FileNameKey(pack_.path), true});
  }

  static bool PresentInPack(CPackFile* pack, const std::string& source) {
    if (pack == nullptr) return false;
    // As the updater's first pass: the entry is read whole and released.
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0;
    // Presence is judged by the returned buffer; the size is not looked at.
    pack->ReadEntry(source.c_str(), data, size);
    return data != nullptr;
  }

  void CheckSource(const LintRow& row, CPackFile* pack) {
    const std::string& source = row.row.chLetter == 'I' ? row.row.strField2 : row.row.strField1;
    // A C or R row's one path is its source and its destination; the first
    // pass refuses it first.
    if (Refused(row, source, row.row.chLetter == 'I' ? "source" : "path", messages::kAbortSource)) return;
    // The pack is asked before the loose files, so where both hold the source, the pack's entry is
    // the one judged below.
    const bool inPack = PresentInPack(pack, source);
    if (!inPack && !IsFilePresent(source.c_str())) {
      std::string where = pack != nullptr && !pack_.path.empty()
                              ? "neither in the pack " + Shown(pack_.path) + " (selected at line " +
                                    std::to_string(pack_.line) + ") nor in the bundle folder"
                              : "not in the bundle folder (no pack is selected)";
      Add(row.line, Severity::kError, "missing-source",
          "the source " + Shown(source) + " is " + where +
              ": the updater stops with \"" + messages::kAbortSource + "\"");
      return;
    }
    if (!inPack) return;
    // The key is the exact stored name. With entries 0 "A.TXT" and 3 "a.txt", a row that asks for
    // "a.txt" is an error, because entry 0 is read instead; one that asks for "A.TXT" has no key
    // here and passes.
    auto shadowed = pack_.shadowedBy.find(source);
    if (shadowed == pack_.shadowedBy.end()) return;
    const SelectedPack::Shadow& found = shadowed->second;
    if (source == found.firstName) return;  // the exact name also stands first
    Add(row.line, Severity::kError, "shadowed-source",
        "the source " + Shown(source) + " is read from entry " + std::to_string(found.first) + " " +
            Shown(found.firstName) +
            " of the pack, which the lookup finds first; the entry named exactly so is never read");
  }

  void CheckRows() {
    // Same order as rows_, so walked.index leads back to the row and its line number. The walk is
    // given a pointer into this vector, which must not grow or go away while the walk runs.
    std::vector<UpdateCommand> commands;
    commands.reserve(rows_.size());
    for (const LintRow& row : rows_) commands.push_back(row.row);
    // The pack file takes its index from the cache that SelectPack read it
    // into, as the updater's own pack does.
    std::unique_ptr<CPackFile> current;
    // The opener reads pack_.opened, so SelectPack has to judge a P row in the loop body before
    // the walk opens that row's pack.
    UpdateListWalk walk(commands.data(), static_cast<int>(commands.size()), current,
                        [this](const UpdateCommand& packRow) -> std::unique_ptr<CPackFile> {
                          if (!pack_.opened) return nullptr;
                          return std::make_unique<CPackFile>(packRow.strField1.c_str(), &packIndexes_);
                        });
    int switchLine = 0;
    for (const WalkedRow& walked : walk) {
      const LintRow& row = rows_[static_cast<size_t>(walked.index)];
      switch (row.row.chLetter) {
        case 'P':
          SelectPack(row);
          break;
        case 'C':
        case 'R':
        case 'I':
          CheckSource(row, walked.pack);
          if (row.row.chLetter == 'I' && Refused(row, row.row.strField1, "archive", messages::kAbortDestination)) break;
          // CheckSource has already reported a C or R path that leaves the folder, so this repeats
          // the test without adding a second finding.
          if (row.row.chLetter != 'I' && !archive::CheckRelativePath(row.row.strField1).StaysInside()) break;
          if (row.row.strField1.size() > kMaxRowPath) {
            Add(row.line, Severity::kWarning, "long-destination",
                "the destination " + Shown(row.row.strField1) + " is " + std::to_string(row.row.strField1.size()) +
                    " bytes long: in the default install folder (" + std::string(kDefaultInstallFolder) +
                    ") its path passes 255 bytes, which the updater refuses");
          }
          break;
        case 'E':
        case 'N':
          switchLine = row.line;
          break;
        default:
          break;
      }
    }
    // Asked after the loop, when the walk holds the state that the last switch left.
    if (!walk.ChecksApply()) {
      Add(switchLine, Severity::kWarning, "checks-left-off",
          "the 'N' row turns the destination checks off and no 'E' row turns them on again: the rows after it are "
          "written without checking that their files and archives exist and are intact");
    }
  }

  LintResult result_;
  std::vector<LintRow> rows_;
  // Shared by SelectPack and the pack files of the walk, which keep no index of their own choosing
  // but are given this cache's address; it must outlive them.
  archive::PackIndexCache packIndexes_;
  SelectedPack pack_;
  // Keyed by FileNameKey of the path. Only the presence of a key counts; the value is not read.
  std::map<std::string, bool> reportedPacks_;
};

}  // namespace

int LintResult::Count(Severity severity) const {
  int count = 0;
  for (const LintFinding& finding : findings) count += finding.severity == severity ? 1 : 0;
  return count;
}

// A new Linter for each call, so no rows, packs or findings carry over.
LintResult LintBundle() { return Linter().Run(); }

// These words appear in both the text and the JSON report, so changing them changes what readers
// of either must expect.
const char* SeverityName(Severity severity) { return severity == Severity::kError ? "error" : "warning"; }

}  // namespace mirelune::bundle
