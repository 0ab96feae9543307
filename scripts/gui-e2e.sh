#!/usr/bin/env bash
# End to end test of updater.exe under Wine on a virtual X display: the test
# driver (tests/apps/updater/gui_driver.cpp) starts the real program in a bundle folder
# for each case and works it through its windows. Screenshots of the dialog and
# of message boxes go to <build>/e2e-results/ beside the driver's logs.
#
# Uses the windows preset's build (build/windows, or MIRELUNE_WINDOWS_BUILD)
# and a Wine prefix of its own (<build>/e2e-wineprefix, or MIRELUNE_E2E_WINEPREFIX).
# The case setup-log also runs the Linux program (build/linux, or
# MIRELUNE_LINUX_BUILD) on the same prefix and compares the two Setup.logs.
# MIRELUNE_E2E_UPDATER and MIRELUNE_E2E_NATIVE name other programs to test
# (a release's), MIRELUNE_E2E_RESULTS another folder for the results.
# Ends with "N passed, N failed" and a non-zero status when any case failed.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRELUNE_WINDOWS_BUILD:-$root/build/windows}"
updater="${MIRELUNE_E2E_UPDATER:-$build/apps/updater/updater.exe}"
native="${MIRELUNE_E2E_NATIVE:-${MIRELUNE_LINUX_BUILD:-$root/build/linux}/apps/mirelune-update/mirelune-update}"
driver="$build/tests/apps/updater/gui_driver.exe"
results="${MIRELUNE_E2E_RESULTS:-$build/e2e-results}"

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

# setup-log: the sample update by updater.exe in this real prefix, with the
# folder from the registry; then the Linux program on a fresh copy of the same
# folder, told the folder in each way a Linux player can (the Linux path with
# --folder, the prefix's registry, --prefix auto). Setup.log, and every other
# file, must come out byte for byte the same.
setup_log_dir="$work/setup-log"
setup_log_folder="$setup_log_dir/インストール先"
setup_log_text="$(winepath -w "$work")\\setup-log\\インストール先\\"
prepare_setup_log() {
  rm -rf "$setup_log_dir"
  mkdir -p "$setup_log_dir"
  cp -r "$root/examples/bundle" "$setup_log_dir/bundle"
  cp -r "$root/examples/install" "$setup_log_dir/pristine"
  cp -r "$setup_log_dir/pristine" "$setup_log_folder"
}
compare_setup_logs() {
  [ -x "$native" ] || { echo "  FAILED: missing $native (build the linux preset first)"; return 1; }
  # The registry reaches system.reg when the prefix's server ends.
  wineserver -w
  # A home folder whose ~/.wine is this prefix, for --prefix auto.
  local by_updater="$setup_log_dir/updater.exe-result" home="$build/e2e-home" failures=0
  mv "$setup_log_folder" "$by_updater"
  rm -rf "$home"
  mkdir -p "$home"
  ln -s "$WINEPREFIX" "$home/.wine"
  for way in folder registry auto; do
    rm -rf "$setup_log_folder"
    cp -r "$setup_log_dir/pristine" "$setup_log_folder"
    local out="$results/setup-log-$way.out"
    case "$way" in
      folder) (cd "$setup_log_dir/bundle" && "$native" --yes --folder "$setup_log_folder") ;;
      registry) (cd "$setup_log_dir/bundle" && "$native" --yes) ;;
      auto) (cd "$setup_log_dir/bundle" && HOME="$home" WINEPREFIX="" "$native" --yes --prefix auto) ;;
    esac </dev/null >"$out" 2>&1
    local code=$?
    if [ "$code" != 0 ]; then
      echo "  FAILED: mirelune-update ($way) ended with $code (see $out)"
      failures=$((failures + 1))
    elif ! cmp -s "$by_updater/Setup.log" "$setup_log_folder/Setup.log"; then
      echo "  FAILED: Setup.log of mirelune-update ($way) differs from updater.exe's:"
      diff <(iconv -f cp932 -t utf-8 "$by_updater/Setup.log") <(iconv -f cp932 -t utf-8 "$setup_log_folder/Setup.log") | head -10
      failures=$((failures + 1))
    elif ! diff -r "$by_updater" "$setup_log_folder" >/dev/null; then
      echo "  FAILED: the install folders of updater.exe and mirelune-update ($way) differ"
      failures=$((failures + 1))
    else
      echo "  Setup.log of mirelune-update ($way) equals updater.exe's: $(grep -a -c . "$by_updater/Setup.log") lines"
    fi
  done
  [ "$failures" = 0 ]
}

passed=0
failed=0
# MIRELUNE_E2E_CASES picks cases by name (space separated); all by default.
cases="${MIRELUNE_E2E_CASES:-cancel-idle complete uptodate abort write-error user-stop browse registry registry-32 setup-log}"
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
  if [ "$case" = setup-log ]; then
    prepare_setup_log
    args=(setup-log "$setup_log_text")
    wine reg add "$product_key" /v Directory /t REG_SZ /d "$setup_log_text" /f >/dev/null 2>&1
  fi
  echo "--- $case"
  timeout 180 wine "$driver" "$win_updater" "$win_work" "$win_results" "${args[@]}" 2>>"$results/wine.log" \
    | tee "$results/$case.log"
  status=${PIPESTATUS[0]}
  if [ "$case" = registry ] || [ "$case" = registry-32 ]; then
    wine reg delete "$product_key" /f "${view[@]}" >/dev/null 2>&1
  fi
  if [ "$case" = setup-log ]; then
    if [ "$status" = 0 ]; then
      compare_setup_logs 2>&1 | tee -a "$results/$case.log"
      [ "${PIPESTATUS[0]}" = 0 ] || status=1
    fi
    wine reg delete "$product_key" /f >/dev/null 2>&1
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
