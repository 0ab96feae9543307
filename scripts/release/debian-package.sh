#!/usr/bin/env bash
# Makes mirelune-tools_VERSION_amd64.deb from the stripped Linux programs
# (called by scripts/release.sh, with SOURCE_DATE_EPOCH set):
#
#   debian-package.sh SRC PROGRAMS VERSION OUT
#
# SRC is the exported source tree, PROGRAMS the folder with the stripped
# programs. The package holds the programs in /usr/bin, a manual page for
# each made from its --help, bash completion made from the same, and the
# licence and notices in /usr/share/doc/mirelune-tools. Its dependencies are
# what the programs really link (dpkg-shlibdeps). lintian must find no error.
set -euo pipefail

src="$1"
programs="$2"
version="$3"
out="$4"
package=mirelune-tools
: "${SOURCE_DATE_EPOCH:?}"
maintainer="${MIRELUNE_MAINTAINER:-The Mirelune updater developers <developers@mirelune-updater.invalid>}"

work="$(dirname "$programs")/deb"
root="$work/root"
rm -rf "$work"
mkdir -p "$root/DEBIAN" "$root/usr/bin" "$root/usr/share/man/man1" "$root/usr/share/bash-completion/completions" \
  "$root/usr/share/doc/$package" "$work/debian"

descriptions=(
  "mirelune-update:bring an installed Mirelune up to date from an update bundle"
  "hrvpack:list, extract, create, change, verify and compact HRV001 archives"
  "mirelune-bundle:make update bundles for Mirelune and check them"
)
for entry in "${descriptions[@]}"; do
  program="${entry%%:*}"
  install -m 0755 "$programs/$program" "$root/usr/bin/$program"
  # help2man runs the program for --help and --version (the date is the
  # commit's); each verb's own --help follows as a section of its own.
  include=()
  verbs="$("$root/usr/bin/$program" --help | sed -n '/^Subcommands:$/,/^$/p' | awk 'NR > 1 && NF { print $1 }')"
  if [ -n "$verbs" ]; then
    include=(--include="$work/$program.h2m")
    echo "[VERBS]" >"$work/$program.h2m"
    for verb in $verbs; do
      printf '.SS "%s"\n.nf\n' "$program $verb" >>"$work/$program.h2m"
      "$root/usr/bin/$program" "$verb" --help | sed 's/\\/\\e/g; s/^[.'"'"']/\\\&&/' >>"$work/$program.h2m"
      printf '.fi\n' >>"$work/$program.h2m"
    done
  fi
  help2man --no-info --no-discard-stderr --section=1 --source="Mirelune updater $version" \
    --name="${entry#*:}" "${include[@]}" --output="$work/$program.1" "$root/usr/bin/$program"
  gzip -9n <"$work/$program.1" >"$root/usr/share/man/man1/$program.1.gz"
  python3 "$src/tools/bash_completion.py" "$root/usr/bin/$program" "$program" \
    >"$root/usr/share/bash-completion/completions/$program"
done

doc="$root/usr/share/doc/$package"
# Debian's machine-readable copyright file: the project's licence, then the
# notices of what the programs contain.
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: Mirelune updater"
  echo "Comment: The notices of the third-party software that the programs contain"
  echo " or use are in /usr/share/doc/$package/THIRD_PARTY_NOTICES."
  echo
  echo "Files: *"
  echo "Copyright: 2026 The Mirelune updater developers"
  echo "License: Expat"
  sed -n '/^Permission is hereby granted/,$p' "$src/LICENSE" | sed 's/^$/./; s/^/ /'
} >"$doc/copyright"
install -m 0644 "$src/LICENSE" "$src/THIRD_PARTY_NOTICES" "$doc/"
gzip -9n <"$src/README.md" >"$doc/README.md.gz"
{
  echo "$package ($version) unstable; urgency=medium"
  echo
  echo "  * Release $version."
  echo
  echo " -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n >"$doc/changelog.gz"

# Dependencies: the packages that hold the libraries the programs link.
cat >"$work/debian/control" <<EOF
Source: $package
Maintainer: $maintainer

Package: $package
Architecture: amd64
Depends: \${shlibs:Depends}
Description: tools for Mirelune update bundles
EOF
depends="$(cd "$work" && dpkg-shlibdeps -O "${root#"$work"/}"/usr/bin/* | sed -n 's/^shlibs:Depends=//p')"
[ -n "$depends" ] || { echo "debian-package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

installed_size="$(du -s -k --apparent-size "$root/usr" | cut -f1)"
cat >"$root/DEBIAN/control" <<EOF
Package: $package
Version: $version
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $depends
Section: utils
Priority: optional
Description: tools for Mirelune update bundles
 Command-line programs for the game Mirelune's updates:
 .
  * mirelune-update brings an installed copy of the game up to date from an
    update bundle, as updater.exe does on Windows; on Linux it finds the
    game in its Wine or Proton prefix.
  * mirelune-bundle makes a bundle from two versions of the game, proves it
    and checks hand-written update lists.
  * hrvpack lists, extracts, creates, changes, verifies and compacts the
    game's HRV001 archives.
EOF

(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod -R u=rwX,go=rX "$root"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
deb="$out/${package}_${version}_amd64.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null

# Errors fail the release; warnings and the rest are shown.
status=0
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v "^running with root privileges" "$work/lintian.log" || true
[ "$status" = 0 ] || { echo "debian-package: lintian found errors" >&2; exit 1; }
echo "debian-package: $deb"
