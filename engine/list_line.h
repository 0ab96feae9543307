#pragma once
// One line of "UpDate.lst" as the update reads it: the piece that a 256-byte
// fgets buffer gives, parsed by the pattern "%c\t%s\t%s\t%s\n", and what the
// list keeps of it. The update's loader and the bundle tool's lint share this,
// so that the two can never read a line differently.

#include <string>

#include "engine/update_list.h"

namespace mirelune {

// Lines are read in pieces of at most 255 characters; a longer line becomes
// several pieces, each parsed as a line of its own.
inline constexpr int kListLineBufferSize = 256;

// What the pattern makes of one piece: the first character whatever it is,
// then up to three runs of non-blank characters, each after any run of
// whitespace (also an empty one).
struct ParsedListLine {
  int converted = 0;  // items converted, the letter included; 0 for an empty piece
  char letter = 0;
  std::string fields[3];
};

// The whitespace that the pattern's tabs skip and that ends a field.
bool IsListBlank(char c);

ParsedListLine ParseListLine(const char* piece);

// Fills row with what the list keeps of the line (the row's fields are
// expected empty); false for a line that the list skips.
bool StoreListRow(const ParsedListLine& line, UpdateCommand& row);

}  // namespace mirelune
