#!/usr/bin/env bash
# Tests a release where a user puts it (scripts/release.sh's dist/):
#
#   package-test.sh DIST [CA_FILE]
#
# - the checksums hold;
# - the zip, unpacked into an empty folder, holds exactly the programs and
#   texts it should; under Wine each console program prints its name and the
#   release's version, and each carries a version block and its manifest;
#   signed programs (CA_FILE given) verify, and a tampered copy does not;
# - the .deb, unpacked into a scratch root (dpkg -x), holds its files, its
#   dependencies are installed here, its manual pages and bash completion
#   work, and the installed mirelune-update runs the sample update;
# - updater.exe from the zip runs the sample update end to end under Wine
#   (scripts/gui-e2e.sh), and the installed mirelune-update leaves the same
#   install folder and Setup.log as it.
# Needs the windows preset's build for the end-to-end driver. Ends with
# "N passed, N failed".
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dist="$(realpath "$1")"
ca_file="${2:-}"
work="$root/build/package-test"
rm -rf "$work"
mkdir -p "$work"

passed=0
failed=0
check() {
  local name="$1"
  shift
  if "$@" >"$work/$name.log" 2>&1; then
    echo "ok $name"
    passed=$((passed + 1))
  else
    echo "FAILED $name:"
    sed 's/^/  /' "$work/$name.log" | tail -20
    failed=$((failed + 1))
  fi
}

zip="$(ls "$dist"/mirelune-updater-*-windows-x64.zip)"
deb="$(ls "$dist"/mirelune-tools_*_amd64.deb)"
version="$(basename "$zip" -windows-x64.zip)"
version="${version#mirelune-updater-}"
echo "package-test: $version"

checksums() { (cd "$dist" && sha256sum --check --strict SHA256SUMS) && [ "$(wc -l <"$dist/SHA256SUMS")" = 3 ]; }
check checksums checksums

# --- The Windows zip
unpacked="$work/zip"
zip_contents() {
  mkdir "$unpacked" && (cd "$unpacked" && unzip -q "$zip") || return 1
  local expected="LICENSE
README.txt
THIRD_PARTY_NOTICES
hrvpack.exe
mirelune-bundle.exe
mirelune-update.exe
updater.exe"
  diff <(echo "$expected") <(cd "$unpacked" && find . -printf '%P\n' | grep . | LC_ALL=C sort) &&
    cmp "$unpacked/LICENSE" "$root/LICENSE" && cmp "$unpacked/THIRD_PARTY_NOTICES" "$root/THIRD_PARTY_NOTICES" &&
    cmp "$unpacked/README.txt" "$root/README.md"
}
check zip-contents zip_contents

# shellcheck source=scripts/wine-env.sh
source "$root/scripts/wine-env.sh"
mirelune_wine_prefix
windows_versions() {
  local program out status=0
  for program in mirelune-update hrvpack mirelune-bundle; do
    out="$(cd "$unpacked" && wine "./$program.exe" --version 2>/dev/null | tr -d '\r')"
    echo "$program.exe --version: $out"
    [ "$out" = "$program $version" ] || status=1
  done
  return $status
}
check windows-versions windows_versions

# Version block and manifest of every program, as the PE's resources hold them.
resources() {
  python3 - "$unpacked" "$version" <<'EOF'
import re, subprocess, sys
from pathlib import Path
folder, version = Path(sys.argv[1]), sys.argv[2]
numbers = version.split("+")[0] + ".0"
status = 0
for exe in sorted(folder.glob("*.exe")):
    data = exe.read_bytes()
    text = data.decode("utf-16-le", errors="replace") + data[1:].decode("utf-16-le", errors="replace")
    def value(name):
        found = re.search(name + r"\x00+([^\x00]+)", text)
        return found.group(1) if found else None
    manifest = re.search(rb"<assembly.*?</assembly>", data, re.S)
    level = re.search(rb'requestedExecutionLevel level="(\w+)"', manifest.group(0)).group(1).decode() if manifest else None
    wanted_level = "requireAdministrator" if exe.name == "updater.exe" else "asInvoker"
    wanted_product = numbers if exe.name == "updater.exe" else version
    got = {k: value(k) for k in ("ProductName", "FileDescription", "FileVersion", "ProductVersion", "LegalCopyright")}
    print(exe.name, got, level)
    if got["FileVersion"] != numbers or got["ProductVersion"] != wanted_product or level != wanted_level \
            or not got["ProductName"] or not got["FileDescription"] \
            or "The Mirelune updater developers" not in (got["LegalCopyright"] or ""):
        print(f"  {exe.name}: wanted FileVersion {numbers}, ProductVersion {wanted_product}, {wanted_level}")
        status = 1
sys.exit(status)
EOF
}
check windows-resources resources

if [ -n "$ca_file" ]; then
  signatures() {
    local exe status=0
    for exe in "$unpacked"/*.exe; do
      if osslsigncode verify -CAfile "$ca_file" -TSA-CAfile "$ca_file" -in "$exe" >"$exe.verify" 2>&1; then
        echo "$(basename "$exe"): signature verified"
      else
        echo "$(basename "$exe"): signature does NOT verify"; cat "$exe.verify"; status=1
      fi
      # One byte changed in the program's code: the signature must fail.
      python3 -c "import sys; d = bytearray(open(sys.argv[1], 'rb').read()); d[0x1000] ^= 0xFF; open(sys.argv[2], 'wb').write(d)" \
        "$exe" "$work/tampered.exe"
      if osslsigncode verify -CAfile "$ca_file" -TSA-CAfile "$ca_file" -in "$work/tampered.exe" >/dev/null 2>&1; then
        echo "$(basename "$exe"): a tampered copy still verifies"; status=1
      else
        echo "$(basename "$exe"): a tampered copy fails verification"
      fi
    done
    return $status
  }
  check signatures signatures
fi

# --- The Debian package
scratch="$work/root"
deb_contents() {
  dpkg -x "$deb" "$scratch" || return 1
  local program
  for program in mirelune-update hrvpack mirelune-bundle; do
    [ -x "$scratch/usr/bin/$program" ] && [ -s "$scratch/usr/share/man/man1/$program.1.gz" ] &&
      [ -s "$scratch/usr/share/bash-completion/completions/$program" ] || { echo "missing files of $program"; return 1; }
    [ "$("$scratch/usr/bin/$program" --version)" = "$program $version" ] || { echo "$program --version"; return 1; }
    # Stripped: no symbol table, but the link to the debug archive's file.
    readelf -S "$scratch/usr/bin/$program" | grep -q '\.symtab' && { echo "$program is not stripped"; return 1; }
    readelf -S "$scratch/usr/bin/$program" | grep -q '\.gnu_debuglink' || { echo "$program has no debug link"; return 1; }
  done
  local doc="$scratch/usr/share/doc/mirelune-tools"
  cmp "$doc/LICENSE" "$root/LICENSE" && cmp "$doc/THIRD_PARTY_NOTICES" "$root/THIRD_PARTY_NOTICES" &&
    grep -q "^License: Expat" "$doc/copyright" && [ -s "$doc/changelog.gz" ]
}
check deb-contents deb_contents

# Every declared dependency is installed here in a version that satisfies
# it, and nothing the programs load is missing.
deb_dependencies() {
  local depends entry name relation wanted have
  depends="$(dpkg-deb -f "$deb" Depends)"
  echo "Depends: $depends"
  IFS=',' read -ra entries <<<"$depends"
  for entry in "${entries[@]}"; do
    read -r name relation wanted <<<"$(echo "$entry" | tr -d '()')"
    have="$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null)" || { echo "$name is not installed"; return 1; }
    if [ -n "${relation:-}" ]; then
      dpkg --compare-versions "$have" "$relation" "$wanted" || { echo "$name $have is not $relation $wanted"; return 1; }
    fi
  done
  ! ldd "$scratch"/usr/bin/* | grep -q 'not found'
}
check deb-dependencies deb_dependencies

manual_pages() {
  local program
  for program in mirelune-update hrvpack mirelune-bundle; do
    MANWIDTH=80 man --warnings -l "$scratch/usr/share/man/man1/$program.1.gz" 2>&1 >"$work/$program.man" |
      grep . && return 1
    grep -q "^NAME" "$work/$program.man" && grep -q -- "--version" "$work/$program.man" || return 1
  done
  # The verbs have a section each.
  grep -q "hrvpack extract" "$work/hrvpack.man" && grep -q "mirelune-bundle make" "$work/mirelune-bundle.man"
}
check manual-pages manual_pages

# completes PROGRAM WORD...: what bash completes for the last word.
completes() {
  local program="$1"
  shift
  bash -c 'source /usr/share/bash-completion/bash_completion
           source "$1"; shift
           COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
           "_${COMP_WORDS[0]//-/_}"; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$scratch/usr/share/bash-completion/completions/$program" "$program" "$@"
}
bash_completion() {
  [ "$(completes hrvpack ex)" = "extract" ] &&
    [ "$(completes hrvpack extract --ou)" = "--output" ] &&
    [ "$(completes mirelune-update --pre)" = "--prefix" ] &&
    grep -qx auto <<<"$(completes mirelune-update --prefix "")" &&
    [ "$(completes mirelune-bundle make --lo)" = "--loose" ]
}
check bash-completion bash_completion

# The sample update with the installed program, natively.
sample_update() {
  local run="$work/sample"
  mkdir -p "$run" && cp -r "$root/examples/bundle" "$root/examples/install" "$run/" || return 1
  local before
  before="$(wc -l <"$run/install/Setup.log")"
  (cd "$run/bundle" && "$scratch/usr/bin/mirelune-update" --yes --folder "$run/install") || return 1
  [ "$(wc -l <"$run/install/Setup.log")" -gt "$before" ] && ! diff -rq "$root/examples/install" "$run/install" >/dev/null
}
check sample-update sample_update

# updater.exe from the zip, end to end; the setup-log case also runs the
# installed mirelune-update and compares the two results byte for byte.
updater_end_to_end() {
  MIRELUNE_E2E_UPDATER="$unpacked/updater.exe" MIRELUNE_E2E_NATIVE="$scratch/usr/bin/mirelune-update" \
    MIRELUNE_E2E_RESULTS="$work/e2e-results" MIRELUNE_E2E_CASES="complete setup-log" "$root/scripts/gui-e2e.sh"
}
check updater-end-to-end updater_end_to_end

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
