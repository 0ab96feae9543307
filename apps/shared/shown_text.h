#pragma once
// Names from archives, folders and lists as the programs print them for
// people: a control character in a name (an escape sequence, a line break,
// a tab) would act on the terminal or split the output's lines, so it is
// shown as an escape instead. JSON output escapes them by its own rules.

#include <string>
#include <string_view>

namespace mirelune::program {

// UTF-8 text with every C0 control character and DEL shown as \xNN and
// every C1 control character (U+0080 to U+009F) as \u00NN; the rest as it is.
std::string EscapeControlCharacters(std::string_view utf8);

}  // namespace mirelune::program
