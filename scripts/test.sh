#!/usr/bin/env bash
# Runs every test from a fresh clone on Debian 12 (as root): installs what is
# missing, checks that every include points down the layers and that the last
# commit's C++ lines are laid out as .clang-format says, builds the native
# programs and tests with the address and undefined-behaviour sanitizers and
# the Windows programs, runs the native tests, a short kill -9 sweep of the
# native updater, the Windows tests under Wine in a Japanese locale, the dialog
# end to end under Xvfb, the native-versus-Wine comparison, a short fuzzing
# run and a signed, reproduced release with its packages tested (which builds
# and runs the optimised programs).
# Exits non-zero when anything failed, and ends with each runner's summary.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

./scripts/setup.sh || { echo "setup failed"; exit 1; }

logs="$root/build/test-logs"
mkdir -p "$logs"
names=()
results=()
seconds=()

# step NAME COMMAND...: runs a step, shows its output and keeps it for the summary.
step() {
  local name="$1"
  shift
  echo
  echo "=================== $name"
  local start=$SECONDS
  "$@" 2>&1 | tee "$logs/$name.log"
  local status=${PIPESTATUS[0]}
  names+=("$name")
  results+=("$status")
  seconds+=("$((SECONDS - start))")
  return "$status"
}

# The native programs and the whole native suite are built once, with
# AddressSanitizer and UndefinedBehaviorSanitizer, and every native step runs
# on that build: the tests, the kill sweep, the dialog's Setup.log comparison
# and the native-versus-Wine comparison. The release step builds the optimised
# programs from a fresh clone and runs them where a user puts them.
# MIRELUNE_NATIVE_PRESET=linux runs the native steps on the plain build.
native_preset="${MIRELUNE_NATIVE_PRESET:-sanitize}"
export MIRELUNE_LINUX_BUILD="$root/build/$native_preset"
build_linux() { cmake --preset "$native_preset" && cmake --build --preset "$native_preset"; }
build_windows() { cmake --preset windows && cmake --build --preset windows; }
tests_wine() {
  source scripts/wine-env.sh
  mirelune_wine_prefix
  ctest --preset windows
}

linux_ok=0
windows_ok=0
step layers python3 scripts/check-layers.py
step format scripts/check-format.sh
step build-linux build_linux && linux_ok=1
step build-windows build_windows && windows_ok=1
[ "$linux_ok" = 1 ] && step tests-linux ctest --preset "$native_preset" -j2
# LeakSanitizer cannot work under strace, which the sweep kills through.
[ "$linux_ok" = 1 ] && step kill-sweep env ASAN_OPTIONS=detect_leaks=0 python3 tools/kill_sweep.py --quick \
  --program "$MIRELUNE_LINUX_BUILD/apps/mirelune-update/mirelune-update"
[ "$windows_ok" = 1 ] && step tests-wine tests_wine
if [ "$windows_ok" = 1 ] && [ -x scripts/gui-e2e.sh ]; then
  step gui-e2e scripts/gui-e2e.sh
fi
if [ "$linux_ok" = 1 ] && [ "$windows_ok" = 1 ] && [ -x scripts/differential.sh ]; then
  step differential scripts/differential.sh
fi
[ -x scripts/fuzz-smoke.sh ] && step fuzz-smoke scripts/fuzz-smoke.sh
# A signed release from a fresh clone, its packages tested where a user puts
# them, and a second build of it compared byte for byte.
if [ "$windows_ok" = 1 ] && [ -x scripts/release/ci-check.sh ]; then
  step release scripts/release/ci-check.sh
fi

echo
echo "=================== summary"
failed=0
for i in "${!names[@]}"; do
  name="${names[$i]}"
  status="${results[$i]}"
  [ "$status" = 0 ] && verdict="passed" || { verdict="FAILED (exit $status)"; failed=1; }
  echo "--- $name: $verdict (${seconds[$i]} s)"
  log="$logs/$name.log"
  if grep -q 'tests passed, ' "$log"; then
    # ctest's own summary: the pass line and any list of failed tests.
    sed -n '/tests passed, /,$p' "$log" | grep -v '^Total Test time\|^$' | grep -v 'Errors while running CTest'
  else
    tail -n 4 "$log"
  fi
done
[ "$linux_ok" = 1 ] || failed=1
[ "$windows_ok" = 1 ] || failed=1
echo "(the whole run: $SECONDS s)"
if [ "$failed" = 0 ]; then echo "ALL PASSED"; else echo "SOME STEPS FAILED"; fi
exit "$failed"
