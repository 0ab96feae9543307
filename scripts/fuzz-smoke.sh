#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in a build folder of
# their own and runs the archive fuzzer for a fixed number of runs on a seed
# corpus generated here, then the extract fuzzer (which writes to the disk)
# for a tenth of them. Exits non-zero on any finding.
#
#   scripts/fuzz-smoke.sh                      # 20000 runs
#   MIRELUNE_FUZZ_RUNS=0 MIRELUNE_FUZZ_TIME=600 scripts/fuzz-smoke.sh   # 10 minutes
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRELUNE_FUZZ_BUILD:-$root/build/fuzz-smoke}"
runs="${MIRELUNE_FUZZ_RUNS:-20000}"
seconds="${MIRELUNE_FUZZ_TIME:-0}"

cd "$root"
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target archive_fuzzer extract_fuzzer archive_fuzz_seeds

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$build/fuzz-artifacts"
"$build/fuzz/archive_fuzz_seeds" "$work/corpus"

limits=(-runs="$runs")
extract_limits=(-runs="$((runs / 10))")
if [ "$seconds" != "0" ]; then
  limits=(-max_total_time="$seconds")
  extract_limits=(-max_total_time="$((seconds / 10 + 1))")
fi
# Each fuzzer gets a copy of the seeds: libFuzzer adds what it finds to its corpus.
cp -r "$work/corpus" "$work/extract-corpus"
"$build/fuzz/archive_fuzzer" "${limits[@]}" -seed=1 -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/" "$work/corpus"
"$build/fuzz/extract_fuzzer" "${extract_limits[@]}" -seed=1 -max_len=1024 -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/extract-" "$work/extract-corpus"
