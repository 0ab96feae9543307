#!/usr/bin/env bash
# End to end test of updater.exe under Wine on a virtual X display: the test
# driver (tests/e2e/gui_driver.cpp) starts the real program in a bundle folder
# for each case and works it through its windows. Screenshots of the dialog and
# of message boxes go to <build>/e2e-results/ beside the driver's logs.
#
# Uses the windows preset's build (build/windows, or MIRELUNE_WINDOWS_BUILD)
# and a Wine prefix of its own (<build>/e2e-wineprefix, or MIRELUNE_E2E_WINEPREFIX).
# Ends with "N passed, N failed" and a non-zero status when any case failed.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRELUNE_WINDOWS_BUILD:-$root/build/windows}"
updater="$build/apps/updater/updater.exe"
driver="$build/tests/e2e/gui_driver.exe"
results="$build/e2e-results"

for program in "$updater" "$driver"; do
  [ -f "$program" ] || { echo "missing $program: build the windows preset first"; exit 1; }
done
for tool in Xvfb import wine; do
  command -v "$tool" >/dev/null || { echo "missing $tool (Xvfb, imagemagick, wine)"; exit 1; }
done

export MIRELUNE_WINEPREFIX="${MIRELUNE_E2E_WINEPREFIX:-$build/e2e-wineprefix}"
# shellcheck source=scripts/wine-env.sh
source "$root/scripts/wine-env.sh"
mirelune_wine_prefix
# Bundles and install folders on the prefix's drive C:, with short paths as a
# real installation has (the folder browser walks every folder on the way).
work="$WINEPREFIX/drive_c/mirelune-e2e"

rm -rf "$results" "$work"
mkdir -p "$results" "$work"

xvfb_pid=""
watcher_pid=""
cleanup() {
  [ -n "$watcher_pid" ] && kill "$watcher_pid" 2>/dev/null
  # Only this script's own prefix: its wineserver and whatever still runs in it.
  wineserver -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -f "$display_file"
}
display_file="$(mktemp)"
trap cleanup EXIT

# A free display chosen by Xvfb itself.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" 2>"$results/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
[ -s "$display_file" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$display_file")"
echo "Xvfb on $DISPLAY"

# Screenshots on the driver's request: NAME.request holds "W H X Y" of the window.
watch_requests() {
  while true; do
    for request in "$results"/*.request; do
      [ -e "$request" ] || continue
      name="$(basename "$request" .request)"
      read -r w h x y <"$request"
      import -window root -display "$DISPLAY" -crop "${w}x${h}+${x}+${y}" +repage "$results/$name.png" 2>>"$results/import.log"
      rm -f "$request"
      touch "$results/$name.done"
    done
    sleep 0.1
  done
}
watch_requests &
watcher_pid=$!

win_updater="$(winepath -w "$updater")"
win_work="$(winepath -w "$work")"
win_results="$(winepath -w "$results")"
registry_folder="$(winepath -w "$work")\\registry\\folder from registry\\"
product_key='HKLM\Software\Tavenor\Mirelune'

passed=0
failed=0
# MIRELUNE_E2E_CASES picks cases by name (space separated); all by default.
cases="${MIRELUNE_E2E_CASES:-cancel-idle complete uptodate abort write-error user-stop browse registry registry-32}"
for case in $cases; do
  args=("$case")
  view=()
  if [ "$case" = registry ] || [ "$case" = registry-32 ]; then
    # The program's own view, and the 32-bit view where a 32-bit installer
    # of the game keeps its key.
    [ "$case" = registry-32 ] && view=(/reg:32)
    args=(registry "$registry_folder")
    wine reg add "$product_key" /v Directory /t REG_SZ /d "$registry_folder" /f "${view[@]}" >/dev/null 2>&1
  fi
  echo "--- $case"
  timeout 180 wine "$driver" "$win_updater" "$win_work" "$win_results" "${args[@]}" 2>>"$results/wine.log" \
    | tee "$results/$case.log"
  status=${PIPESTATUS[0]}
  if [ "$case" = registry ] || [ "$case" = registry-32 ]; then
    wine reg delete "$product_key" /f "${view[@]}" >/dev/null 2>&1
  fi
  if [ "$status" = 0 ]; then
    echo "ok $case"
    passed=$((passed + 1))
  else
    echo "FAILED $case (exit $status)"
    failed=$((failed + 1))
  fi
done

echo "screenshots: $(cd "$results" && ls ./*.png 2>/dev/null | tr '\n' ' ')"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
