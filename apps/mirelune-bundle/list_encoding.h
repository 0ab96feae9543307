#pragma once
// How UpDate.lst is encoded, as far as its bytes tell: the commonest ways in
// which an editor saves a list that the updater then reads otherwise than
// its author meant. The updater reads the list as Shift-JIS text with LF (or
// CR LF) line ends; a UTF-8 byte-order mark, UTF-8 names or lines that end
// with CR alone are taken as they stand and lose rows or names silently.

#include <string_view>
#include <vector>

#include "apps/mirelune-bundle/list_lint.h"

namespace mirelune::bundle {

// Warnings about the list's bytes, each with the line it concerns.
std::vector<LintFinding> CheckListEncoding(std::string_view bytes);

// The same for UpDate.lst in the current directory; nothing when it cannot
// be read.
std::vector<LintFinding> CheckListFileEncoding();

}  // namespace mirelune::bundle
