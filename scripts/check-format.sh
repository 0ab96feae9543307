#!/usr/bin/env bash
# Checks that the C++ lines added or changed since BASE are laid out as
# .clang-format says; the lines nobody touched are left as they are (the tree
# is never reformatted in bulk).
#
#   scripts/check-format.sh            # the last commit (HEAD~1 to HEAD): what CI runs
#   scripts/check-format.sh main       # a branch's commits and the work tree, before landing
#
# With a BASE, uncommitted changes count too. Exits 1 and shows the layout
# clang-format wants; `git clang-format BASE` (or `git clang-format HEAD~1`
# for the last commit, then amend) applies it to the same lines alone.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

extensions=cpp,h,cc,hpp,c
if [ $# -gt 0 ]; then
  base="$1"
  range=("$base")
  what="lines changed since $base"
else
  # A clone without history (or the first commit) has no previous commit to
  # compare with: nothing is new to it.
  if ! git rev-parse --verify --quiet HEAD~1 >/dev/null; then
    echo "format: no previous commit in this clone; nothing to check"
    exit 0
  fi
  base=HEAD~1
  range=(HEAD~1 HEAD)
  what="lines of the last commit"
fi

# git clang-format exits 0 whatever it finds: a diff in its output is the finding.
output="$(git clang-format --diff --extensions "$extensions" "${range[@]}" 2>&1)"
if grep -q '^diff --git' <<<"$output"; then
  echo "$output"
  echo
  echo "format: the $what are not laid out as .clang-format says (above: what it wants)."
  echo "format: 'git clang-format $base' applies it to those lines alone."
  exit 1
fi
echo "format: the $what are laid out as .clang-format says"
