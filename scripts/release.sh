#!/usr/bin/env bash
# Builds a release of the commit checked out here and writes it to dist/:
#
#   mirelune-updater-VERSION-windows-x64.zip   updater.exe, mirelune-update.exe,
#                                              hrvpack.exe, mirelune-bundle.exe,
#                                              README.txt, LICENSE, THIRD_PARTY_NOTICES
#   mirelune-tools_VERSION_amd64.deb           the Linux programs, manual pages,
#                                              bash completion, licence and notices
#   mirelune-updater-VERSION-debug.tar.xz      the programs' debug information
#                                              (the shipped programs are stripped)
#   SHA256SUMS                                 the checksums of the three
#
# Usage: scripts/release.sh [--sign CERT KEY] [--timestamp URL] [--ca-file FILE] [--out DIR]
#
#   --sign CERT KEY   sign every .exe (Authenticode, osslsigncode) with the
#                     certificate (PEM or DER, with its chain) and private key;
#                     or MIRELUNE_SIGN_CERT and MIRELUNE_SIGN_KEY. A key's
#                     passphrase is read from the file MIRELUNE_SIGN_PASSWORD_FILE.
#   --timestamp URL   have each signature time-stamped by this RFC 3161
#                     server (or MIRELUNE_TIMESTAMP_URL)
#   --ca-file FILE    the root certificates that the signatures are verified
#                     against after signing (or MIRELUNE_SIGN_CA; default the
#                     system's); --tsa-ca-file the same for the time stamps
#   --out DIR         where to write (default dist/ beside this script's folder)
#
# The release is built from the commit alone (git archive of HEAD into a
# scratch folder), never from the files of this checkout: it refuses to run
# while tracked files have uncommitted changes. Two runs of the same commit
# give the same bytes wherever and whenever they run (SOURCE_DATE_EPOCH is the
# commit's time; see scripts/release/compare.sh for how signed files are
# compared). The key and certificate are only read, never copied.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/dist"
cert="${MIRELUNE_SIGN_CERT:-}"
key="${MIRELUNE_SIGN_KEY:-}"
timestamp="${MIRELUNE_TIMESTAMP_URL:-}"
ca_file="${MIRELUNE_SIGN_CA:-}"
tsa_ca_file="${MIRELUNE_TSA_CA:-}"

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --sign) [ $# -ge 3 ] || usage; cert="$2"; key="$3"; shift 3 ;;
    --timestamp) [ $# -ge 2 ] || usage; timestamp="$2"; shift 2 ;;
    --ca-file) [ $# -ge 2 ] || usage; ca_file="$2"; shift 2 ;;
    --tsa-ca-file) [ $# -ge 2 ] || usage; tsa_ca_file="$2"; shift 2 ;;
    --out) [ $# -ge 2 ] || usage; out="$2"; shift 2 ;;
    -h|--help) usage ;;
    *) echo "release: unknown argument $1" >&2; usage ;;
  esac
done

fail() { echo "release: $*" >&2; exit 1; }
# Paths as given, before the script changes folders.
out="$(realpath -m "$out")"
[ -z "$ca_file" ] || ca_file="$(realpath "$ca_file")"
[ -z "$tsa_ca_file" ] || tsa_ca_file="$(realpath "$tsa_ca_file")"
if [ -n "${MIRELUNE_SIGN_PASSWORD_FILE:-}" ]; then
  MIRELUNE_SIGN_PASSWORD_FILE="$(realpath "$MIRELUNE_SIGN_PASSWORD_FILE")"
  export MIRELUNE_SIGN_PASSWORD_FILE
fi
if [ -n "$cert$key" ]; then
  [ -n "$cert" ] && [ -n "$key" ] || fail "signing needs both a certificate and a key"
  [ -r "$cert" ] || fail "cannot read the certificate $cert"
  [ -r "$key" ] || fail "cannot read the key $key"
  cert="$(realpath "$cert")"
  key="$(realpath "$key")"
fi
[ -z "$timestamp" ] || [ -n "$cert" ] || fail "--timestamp needs --sign"

for tool in git cmake ninja python3 x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objcopy zip help2man \
            dpkg-deb dpkg-shlibdeps lintian xz sha256sum; do
  command -v "$tool" >/dev/null || fail "missing $tool: run scripts/setup.sh"
done
[ -z "$cert" ] || command -v osslsigncode >/dev/null || fail "missing osslsigncode: run scripts/setup.sh"

cd "$root"
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  fail "tracked files have uncommitted changes; a release is built from a commit: commit or stash them first"
commit="$(git rev-parse HEAD)"

# The same environment for every run: the commit's time, UTC, one locale,
# one umask, and no compiler cache that could hand back another build's objects.
SOURCE_DATE_EPOCH="$(git log -1 --format=%ct "$commit")"
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8 LANG=C.UTF-8
unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER CCACHE_DIR
umask 022

work="${MIRELUNE_RELEASE_WORK:-$root/build/release}"
rm -rf "$work"
mkdir -p "$work/src"
git archive --format=tar "$commit" | tar -x -C "$work/src"
src="$work/src"

echo "release: building $commit in $src"
(cd "$src" && cmake --preset release-windows) >"$work/configure-windows.log" 2>&1 ||
  { cat "$work/configure-windows.log"; fail "configuring the Windows build failed"; }
cmake --build "$src/build/release-windows" --target updater mirelune-update hrvpack mirelune-bundle
# The Debian package is built with Debian's own flags (hardening, and the
# source path mapped away), as Debian's packages are.
(
  cd "$src"
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  # CMake reads CFLAGS, CXXFLAGS and LDFLAGS, not CPPFLAGS.
  CFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)"
  CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
  export CFLAGS CXXFLAGS LDFLAGS
  cmake --preset release-linux >"$work/configure-linux.log" 2>&1 ||
    { cat "$work/configure-linux.log"; exit 1; }
) || fail "configuring the Linux build failed"
cmake --build "$src/build/release-linux" --target mirelune-update hrvpack mirelune-bundle

version="$(cat "$src/build/release-linux/generated/build_version.txt")"
[ "$version" = "$(cat "$src/build/release-windows/generated/build_version.txt")" ] ||
  fail "the two builds disagree on the version"
case "$version" in *unknown*|*dirty*) fail "the version $version names no commit" ;; esac
echo "release: version $version"

objcopy_windows=x86_64-w64-mingw32-objcopy
stage="$work/dist"
symbols="$work/symbols/mirelune-updater-$version-debug"
mkdir -p "$stage" "$work/windows" "$work/linux" "$symbols/windows-x64" "$symbols/linux-amd64"

# Nothing may go into a program whose notices THIRD_PARTY_NOTICES lacks.
python3 "$src/tools/third_party_notices.py" --check "$src/THIRD_PARTY_NOTICES" ||
  fail "THIRD_PARTY_NOTICES is not what this machine's packages say"
windows_programs=(updater mirelune-update hrvpack mirelune-bundle)
linux_programs=(mirelune-update hrvpack mirelune-bundle)
maps=()
for program in "${windows_programs[@]}"; do maps+=("$src/build/release-windows/link-maps/$program.map"); done
for program in "${linux_programs[@]}"; do maps+=("$src/build/release-linux/link-maps/$program.map"); done
python3 "$src/tools/third_party_notices.py" --check-linked "${maps[@]}" ||
  fail "a program links something that THIRD_PARTY_NOTICES does not cover"

# strip_program OBJCOPY BUILT STRIPPED DEBUG: the program without symbols,
# pointing (.gnu_debuglink) to its debug information, which goes to DEBUG.
strip_program() {
  local objcopy="$1" built="$2" stripped="$3" debug="$4"
  "$objcopy" --only-keep-debug "$built" "$debug"
  "$objcopy" --strip-all --remove-section=.comment "$built" "$stripped.tmp"
  (cd "$(dirname "$debug")" && "$objcopy" --add-gnu-debuglink="$(basename "$debug")" "$stripped.tmp" "$stripped")
  rm -f "$stripped.tmp"
  chmod 0644 "$debug"
  chmod 0755 "$stripped"
}
for program in "${windows_programs[@]}"; do
  strip_program "$objcopy_windows" "$src/build/release-windows/apps/$program/$program.exe" \
    "$work/windows/$program.exe" "$symbols/windows-x64/$program.exe.debug"
done
for program in "${linux_programs[@]}"; do
  strip_program objcopy "$src/build/release-linux/apps/$program/$program" \
    "$work/linux/$program" "$symbols/linux-amd64/$program.debug"
done
echo "release: sizes before and after stripping"
for program in "${windows_programs[@]}"; do
  printf '  %-22s %9d -> %9d\n' "$program.exe" "$(stat -c %s "$src/build/release-windows/apps/$program/$program.exe")" \
    "$(stat -c %s "$work/windows/$program.exe")"
done
for program in "${linux_programs[@]}"; do
  printf '  %-22s %9d -> %9d\n' "$program (Linux)" "$(stat -c %s "$src/build/release-linux/apps/$program/$program")" \
    "$(stat -c %s "$work/linux/$program")"
done

if [ -n "$cert" ]; then
  export MIRELUNE_SIGN_CERT="$cert" MIRELUNE_SIGN_KEY="$key" MIRELUNE_TIMESTAMP_URL="$timestamp"
  export MIRELUNE_SIGN_CA="$ca_file" MIRELUNE_TSA_CA="$tsa_ca_file"
  for program in "${windows_programs[@]}"; do
    "$src/scripts/release/sign.sh" "$work/windows/$program.exe"
  done
fi

# Archive members in one order, with the commit's time and fixed modes.
normalise() {
  find "$@" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

zip_folder="$work/zip"
mkdir -p "$zip_folder"
for program in "${windows_programs[@]}"; do
  cp "$work/windows/$program.exe" "$zip_folder/"
done
install -m 0644 "$src/README.md" "$zip_folder/README.txt"
install -m 0644 "$src/LICENSE" "$src/THIRD_PARTY_NOTICES" "$zip_folder/"
normalise "$zip_folder"
zip_name="mirelune-updater-$version-windows-x64.zip"
(cd "$zip_folder" && find . -type f -printf '%P\n' | LC_ALL=C sort | zip -X -D -q -9 "$stage/$zip_name" -@)

"$src/scripts/release/debian-package.sh" "$src" "$work/linux" "$version" "$stage"

normalise "$work/symbols"
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --format=gnu \
  -C "$work/symbols" -c "mirelune-updater-$version-debug" | xz -T1 >"$stage/mirelune-updater-$version-debug.tar.xz"

(cd "$stage" && sha256sum -- *.zip *.deb *.tar.xz >SHA256SUMS)

mkdir -p "$out"
rm -f "$out"/mirelune-updater-* "$out"/mirelune-tools_* "$out/SHA256SUMS"
for file in "$stage"/*; do
  cp -f "$file" "$out/"
done
echo "release: wrote to $out:"
(cd "$stage" && ls -l -- *)
