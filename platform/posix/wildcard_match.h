#pragma once
// The name match of FindFirstFile: '*' takes any run of characters, '?'
// exactly one character (a double-byte character is one), and ASCII letters
// match in either case. "*.*" takes every name, also names without a dot.

#include <string>
#include <string_view>

namespace mirelune::posix {

bool HasWildcards(std::u32string_view pattern);
bool MatchesPattern(std::u32string_view pattern, std::u32string_view name);

}  // namespace mirelune::posix
