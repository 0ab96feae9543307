/*
 * Splits one piece of the list into a letter and up to three fields, then decides by the letter
 * and the number of items converted whether, and in which columns, the row keeps them.
 */
#include "engine/list_line.h"

namespace mirelune {

bool IsListBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

ParsedListLine ParseListLine(const char* line) {
  ParsedListLine parsed;
  if (*line == '\0') return parsed;
  parsed.letter = *line++;
  parsed.converted = 1;
  for (std::string& field : parsed.fields) {
    while (IsListBlank(*line)) ++line;
    if (*line == '\0') break;
    const char* start = line;
    while (*line != '\0' && !IsListBlank(*line)) ++line;
    field.assign(start, line);
    ++parsed.converted;
  }
  return parsed;
}

bool StoreListRow(const ParsedListLine& line, UpdateCommand& row) {
  switch (line.letter) {
    case 'C':
    case 'R':
      if (line.converted < 2) return false;
      row.strField1 = line.fields[0];
      break;
    case 'I':
      // The letter counts as one item, so 3 means two fields; without a third, the second field
      // serves for both.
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

}  // namespace mirelune
