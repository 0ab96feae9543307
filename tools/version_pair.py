#!/usr/bin/env python3
"""Two versions of a realistic game install, for making bundles from them.

    tools/version_pair.py OUTDIR [--seed N] [--changed SHARE] [--changed-entries SHARE]

Writes OUTDIR/old and OUTDIR/new. OLD is the realistic install of
tools/synthetic_game.py (about 470 MiB: 2,000 loose files, a few big ones,
four archives of 1k, 4k, 8k and 20k entries with names beside their data).
NEW changes a share of the loose files (default: half; half of those with a
late byte changed, the others with new contents of another length) and of
the archive entries, adds 100 loose files (in folders OLD has, since the
updater creates no folders) and 400 archive entries, and leaves the rest as
it was: everything a bundle can express, nothing that make refuses. The same
seed gives the same bytes.
"""

import argparse
import dataclasses
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synthetic_game as game  # noqa: E402


def derive(install: game.Install, seed: int, changed: float, changed_entries: float) -> game.Install:
    spec = game.ChangeSpec(changed_files=changed, new_files=100, changed_entries=changed_entries, new_entries=400)
    target = game.derive_version(install, spec, seed)
    # The generator puts new files into a folder of their own; the updater
    # cannot create one, so they go into the folders the install has.
    folders = sorted({name.rsplit(b"\\", 1)[0] for name in install.files})
    rng = random.Random(seed)
    files = {}
    for name, blob in target.files.items():
        if name in install.files:
            files[name] = blob
        else:
            files[rng.choice(folders) + b"\\" + name.rsplit(b"\\", 1)[1]] = blob
    return dataclasses.replace(target, files=files)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--changed", type=float, default=0.5, help="share of loose files changed")
    parser.add_argument("--changed-entries", type=float, default=0.1, help="share of archive entries changed")
    args = parser.parse_args()
    install = game.make_install(game.InstallSpec(), args.seed)
    target = derive(install, args.seed + 1, args.changed, args.changed_entries)
    game.write_install(install, os.path.join(args.out, "old"))
    game.write_install(target, os.path.join(args.out, "new"))


if __name__ == "__main__":
    main()
