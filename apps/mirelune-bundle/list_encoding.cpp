#include "apps/mirelune-bundle/list_encoding.h"

#include <algorithm>
#include <string>

#include "apps/shared/shown_text.h"
#include "archive/file_handle.h"
#include "engine/update_list.h"

namespace mirelune::bundle {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// Lists are small; a larger file is looked at as far as this.
constexpr uint32_t kMostRead = 16u << 20;

// Whether the bytes are UTF-8, and hold at least one character beyond ASCII.
bool IsUtf8BeyondAscii(std::string_view text) {
  bool beyond = false;
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    size_t length = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || (length == 2 && byte < 0xC2) || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    beyond = beyond || length > 1;
    i += length;
  }
  return beyond;
}

int LineOf(std::string_view bytes, size_t offset) {
  int line = 1;
  for (size_t i = 0; i < offset && i < bytes.size(); ++i) line += bytes[i] == '\n' ? 1 : 0;
  return line;
}

}  // namespace

std::vector<LintFinding> CheckListEncoding(std::string_view bytes) {
  std::vector<LintFinding> findings;
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    findings.push_back({1, Severity::kWarning, "utf8-bom",
                        "the list begins with a UTF-8 byte-order mark (EF BB BF): the updater takes it as the "
                        "first characters of line 1, so that line is no row (it reads as a comment); save the "
                        "list as Shift-JIS without a byte-order mark"});
    bytes.remove_prefix(kUtf8Bom.size());
  }

  // Names in UTF-8: the updater takes their bytes as Shift-JIS and looks for
  // files of other names. Said at the first row that holds such a name
  // (comments may be in any encoding).
  size_t utf8Rows = 0;
  int firstLine = 0;
  std::string firstText;
  int line = 1;
  for (size_t start = 0; start < bytes.size(); ++line) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view text = bytes.substr(start, end - start);
    start = end + 1;
    if (text.empty() || std::string_view("CRIP").find(text[0]) == std::string_view::npos) continue;
    // Shift-JIS text is seldom UTF-8 as well: most of its lead bytes
    // (0x81-0x9F) can only continue a UTF-8 character, never begin one.
    if (!IsUtf8BeyondAscii(text)) continue;
    if (utf8Rows++ == 0) {
      firstLine = line;
      firstText = std::string(text);
      while (!firstText.empty() && firstText.back() == '\r') firstText.pop_back();
    }
  }
  if (utf8Rows > 0) {
    findings.push_back({firstLine, Severity::kWarning, "utf8-text",
                        "the row is UTF-8, not Shift-JIS ('" + program::EscapeControlCharacters(firstText) + "'" +
                            (utf8Rows > 1 ? ", and " + std::to_string(utf8Rows - 1) + " rows more" : "") +
                            "): the updater reads the list's bytes as Shift-JIS, so its names are not the "
                            "files' names; save the list as Shift-JIS"});
  }

  // Line ends of CR alone: the updater ends a line at LF only, so the lines
  // run together into one, and every row after the first is lost.
  size_t loneCr = 0;
  size_t firstLoneCr = std::string_view::npos;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) {
      if (i + 1 == bytes.size()) break;  // a CR at the very end ends no line
      if (loneCr++ == 0) firstLoneCr = i;
    }
  }
  if (loneCr > 0) {
    findings.push_back({LineOf(bytes, firstLoneCr), Severity::kWarning, "cr-line-ends",
                        std::to_string(loneCr) + (loneCr == 1 ? " line ends" : " lines end") +
                            " with a CR alone (old Macintosh line ends): the updater ends lines at LF only, so "
                            "the text after each such CR is read as part of the same line and its rows are lost; "
                            "save the list with CR LF line ends"});
  }
  return findings;
}

std::vector<LintFinding> CheckListFileEncoding() {
  CFileHandle file;
  if (!file.OpenForRead(kUpdateListFileName)) return {};
  const int64_t length = file.GetLength();
  if (length <= 0) return {};
  std::string bytes(static_cast<size_t>(std::min<int64_t>(length, kMostRead)), '\0');
  const uint32_t got = file.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
  bytes.resize(got);
  return CheckListEncoding(bytes);
}

}  // namespace mirelune::bundle
