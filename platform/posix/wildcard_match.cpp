/*
 * Walks pattern and name with two indices, folding only ASCII letters, and succeeds only when both
 * are used up.
 */
#include "platform/posix/wildcard_match.h"

namespace mirelune::posix {
namespace {

char32_t FoldAscii(char32_t c) { return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c; }

}  // namespace

bool HasWildcards(std::u32string_view pattern) { return pattern.find_first_of(U"*?") != std::u32string_view::npos; }

bool MatchesPattern(std::u32string_view pattern, std::u32string_view name) {
  if (pattern == U"*.*") pattern = U"*";
  // Greedy with one step of backtracking to the last '*': linear enough for
  // names, and never recursive.
  size_t p = 0;
  size_t n = 0;
  size_t starPattern = std::u32string_view::npos;
  size_t starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == U'*') {
      starPattern = p++;
      starName = n;
    } else if (p < pattern.size() && (pattern[p] == U'?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starPattern != std::u32string_view::npos) {
      // The last '*' takes one more character and the pattern after it is tried again: for "*ab"
      // on "aab", 'b' fails against the second 'a', starName becomes 1, and "ab" then matches from
      // there.
      p = starPattern + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

}  // namespace mirelune::posix
