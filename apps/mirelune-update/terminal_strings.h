#pragma once
// The terminal program's string table: the two registry texts that the
// update dialog loads by number (the Windows program has them as resources).

#include <string>

namespace mirelune::cli {

// The entry's ANSI text; empty for an entry that does not exist.
std::string TerminalString(int id);

}  // namespace mirelune::cli
