#!/usr/bin/env bash
# The README's first command. On a fresh Debian 12 machine (as root): installs
# what the build needs, builds mirelune-update with the linux preset, copies
# the sample install folder (examples/install) to build/demo/install and
# updates it with the sample bundle (examples/bundle), showing the progress
# and the closing message; then lists what the update changed.
# Exits with mirelune-update's exit code.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

./scripts/setup.sh
echo "=== building mirelune-update (cmake --preset linux)"
cmake --preset linux >/dev/null
cmake --build --preset linux --target mirelune-update

scratch="$root/build/demo"
rm -rf "$scratch"
mkdir -p "$scratch"
cp -r examples/install "$scratch/install"

echo
echo "=== mirelune-update --bundle examples/bundle --folder build/demo/install --yes"
status=0
build/linux/apps/mirelune-update/mirelune-update --bundle examples/bundle --folder "$scratch/install" --yes || status=$?
echo "(exit code $status)"

echo
echo "=== what changed in build/demo/install, compared with examples/install"
python3 tools/show_changes.py examples/install "$scratch/install"
exit "$status"
