#include "engine/update_list.h"

#include <limits>
#include <new>

#include "engine/text_file.h"

std::vector<UpdateCommand> UpdateList(kUpdateListInitialRows);

namespace {

// The list is read in pieces of at most 255 characters, as a 256-byte fgets
// buffer gives them; a longer line becomes several pieces.
constexpr int kLineBufferSize = 256;

// What the pattern "%c\t%s\t%s\t%s\n" of the C library's scanf makes of one
// piece: the first character whatever it is, then up to three runs of
// non-blank characters, each after any run of whitespace (also an empty one).
struct ParsedLine {
  int converted = 0;  // items converted, the letter included
  char letter = 0;
  std::string fields[3];
};

bool IsScanfSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

ParsedLine ParseLine(const char* line) {
  ParsedLine parsed;
  if (*line == '\0') return parsed;
  parsed.letter = *line++;
  parsed.converted = 1;
  for (std::string& field : parsed.fields) {
    while (IsScanfSpace(*line)) ++line;
    if (*line == '\0') break;
    const char* start = line;
    while (*line != '\0' && !IsScanfSpace(*line)) ++line;
    field.assign(start, line);
    ++parsed.converted;
  }
  return parsed;
}

// Stores a row at index g_nCommandCount, or returns false for a skipped line.
bool StoreRow(const ParsedLine& line, UpdateCommand& row) {
  switch (line.letter) {
    case 'C':
    case 'R':
      if (line.converted < 2) return false;
      row.strField1 = line.fields[0];
      break;
    case 'I':
      if (line.converted < 3) return false;
      row.strField1 = line.fields[0];
      row.strField2 = line.fields[1];
      row.strField3 = line.converted >= 4 ? line.fields[2] : line.fields[1];
      break;
    case 'P':
      if (line.converted >= 2) row.strField1 = line.fields[0];
      break;
    case 'E':
    case 'N':
      break;
    default:
      return false;
  }
  row.chLetter = line.letter;
  return true;
}

}  // namespace

bool LoadUpdateList() {
  mirelune::TextFileReader reader;
  if (!reader.Open(kUpdateListFileName)) return false;

  g_nCommandCount = 0;
  char line[kLineBufferSize];
  while (reader.ReadLine(line, kLineBufferSize)) {
    const size_t n = static_cast<size_t>(g_nCommandCount);
    if (n == static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
      // A list this long cannot be counted; refuse it rather than drop rows.
      g_nCommandCount = 0;
      return false;
    }
    try {
      if (UpdateList.size() <= n) UpdateList.resize(n + 1);
    } catch (const std::bad_alloc&) {
      g_nCommandCount = 0;
      return false;
    }
    UpdateCommand& row = UpdateList[n];
    row.strField1.clear();
    row.strField2.clear();
    row.strField3.clear();
    if (StoreRow(ParseLine(line), row)) ++g_nCommandCount;
  }
  return g_nCommandCount > 0;
}
