#!/usr/bin/env bash
# Applies generated update cases twice: once with the Windows console program
# under Wine, and once with the native Linux program on a second copy of the
# same install, both in the Japanese locale and both told the same Windows
# install folder (C:\Games\Mirelune\). The two install folders must come out
# identical, names and bytes, and the two runs must show the same boxes and
# progress and end with the same exit code.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source scripts/wine-env.sh
mirelune_wine_prefix

native_exe="${MIRELUNE_LINUX_BUILD:-$root/build/linux}/apps/mirelune-update/mirelune-update"
wine_exe="$root/build/windows/apps/mirelune-update/mirelune-update.exe"
for exe in "$native_exe" "$wine_exe"; do
  [ -x "$exe" ] || [ -f "$exe" ] || { echo "missing $exe (build both presets first)"; exit 2; }
done

work="$root/build/differential"
rm -rf "$work"
mkdir -p "$work"
python3 tools/make_differential_cases.py "$work/cases" "${DIFFERENTIAL_CASES:-6}" "${DIFFERENTIAL_SEED:-7}"

# The native side's prefix: only the C: drive link that maps the folder text.
native_prefix="$work/native-prefix"
mkdir -p "$native_prefix/dosdevices" "$native_prefix/drive_c"
ln -s ../drive_c "$native_prefix/dosdevices/c:"
native_game="$native_prefix/drive_c/Games/Mirelune"
wine_game="$WINEPREFIX/drive_c/Games/Mirelune"
folder='C:\Games\Mirelune\'

failures=0
for case_dir in "$work"/cases/case*; do
  name="$(basename "$case_dir")"
  for game in "$native_game" "$wine_game"; do
    rm -rf "$game"
    mkdir -p "$(dirname "$game")"
    cp -a "$case_dir/install" "$game"
  done

  (cd "$case_dir/bundle" &&
    WINEPREFIX="$native_prefix" "$native_exe" --folder "$folder" --yes \
      --events "$work/$name.native.jsonl" </dev/null >"$work/$name.native.out" 2>&1)
  native_status=$?
  (cd "$case_dir/bundle" &&
    wine "$wine_exe" --folder "$folder" --yes --events "$(winepath -w "$work/$name.wine.jsonl")" \
      </dev/null >"$work/$name.wine.out" 2>&1)
  wine_status=$?

  verdict="identical"
  if [ "$native_status" != "$wine_status" ]; then
    verdict="exit codes differ: native $native_status, Wine $wine_status"
  elif ! diff -r "$native_game" "$wine_game" >"$work/$name.diff" 2>&1; then
    verdict="install folders differ (see $work/$name.diff)"
  elif ! cmp -s "$work/$name.native.jsonl" "$work/$name.wine.jsonl"; then
    verdict="boxes or progress differ"
    diff "$work/$name.native.jsonl" "$work/$name.wine.jsonl" | head -20
  elif [ "$native_status" != 0 ]; then
    verdict="both runs failed (exit $native_status)"
    tail -5 "$work/$name.native.out"
  fi
  if [ "$verdict" = "identical" ]; then
    changed="$(find "$native_game" -type f | wc -l)"
    echo "$name: identical ($changed files, exit $native_status)"
  else
    echo "$name: $verdict"
    failures=$((failures + 1))
  fi
done

total="$(ls -d "$work"/cases/case* | wc -l)"
echo "differential: $((total - failures)) of $total cases identical"
[ "$failures" = 0 ]
