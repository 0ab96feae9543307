#!/usr/bin/env python3
"""Lists what an update changed in an install folder.

    tools/show_changes.py BEFORE AFTER

BEFORE is the install folder as it was, AFTER the same folder after the
update. Files are listed as created or changed; for HRV001 archives the
entries that were added or redirected are listed as well (the archive keeps
its old bytes, so only the index tells what changed); for Setup.log the
lines that were appended. Paths are shown as the file system has them.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hrv001  # noqa: E402


def tree(root: str) -> dict:
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, root)] = path
    return found


def read(path: str) -> bytes:
    with open(path, "rb") as file:
        return file.read()


def archive_changes(old: bytes, new: bytes) -> list:
    try:
        before, after = hrv001.read(old), hrv001.read(new)
    except ValueError:
        return []
    lines = []
    for entry in after:
        previous = hrv001.find(before, entry.name)
        name = entry.name.decode("cp932", "replace")
        if previous is None:
            lines.append(f"    entry added:      {name} ({len(entry.data)} bytes)")
        elif previous.data != entry.data:
            lines.append(f"    entry redirected: {name} ({len(previous.data)} -> {len(entry.data)} bytes)")
    return lines


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    before, after = tree(sys.argv[1]), tree(sys.argv[2])
    changed = 0
    unchanged = []
    for relative in sorted(after):
        new = read(after[relative])
        if relative not in before:
            print(f"created   {relative} ({len(new)} bytes)")
            changed += 1
            continue
        old = read(before[relative])
        if old == new:
            unchanged.append(relative)
            continue
        changed += 1
        if relative.endswith(".hrv"):
            print(f"changed   {relative} ({len(old)} -> {len(new)} bytes)")
            for line in archive_changes(old, new):
                print(line)
        elif os.path.basename(relative).lower() == "setup.log" and new.startswith(old):
            print(f"appended  {relative}")
            for line in new[len(old):].decode("cp932", "replace").splitlines():
                print(f"    {line}")
        else:
            print(f"changed   {relative} ({len(old)} -> {len(new)} bytes)")
    for relative in sorted(set(before) - set(after)):
        print(f"removed   {relative}")
        changed += 1
    if changed == 0:
        print("nothing changed")
    if unchanged:
        print(f"unchanged {', '.join(unchanged)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
