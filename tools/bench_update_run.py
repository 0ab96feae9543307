#!/usr/bin/env python3
"""Times a whole update run against the cost of its bare input and output.

    tools/bench_update_run.py [--program PATH] [--work DIR] [--rows N] [--megabytes M] [--repeat K]

Builds a synthetic install folder and bundle (loose files and archives; a mix
of unchanged, changed and new files and entries), then measures, warm:

  run:   mirelune-update --yes on a fresh copy of the install folder;
  floor: reading every byte the run must read (each source and each
         destination, once) and writing every byte it must write (the
         changed and new contents), with plain file copies in this script.

Prints both and their ratio. Copying the install folder before each run is
not part of either figure.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hrv001  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def build_case(work, rows, megabytes, seed):
    """Returns (install, bundle, reads, writes): the paths the run must read
    whole and the byte strings it must write."""
    rng = random.Random(seed)
    install = os.path.join(work, "install")
    bundle = os.path.join(work, "bundle")
    shutil.rmtree(work, ignore_errors=True)
    average = megabytes * 1024 * 1024 // rows
    loose_rows = rows * 3 // 5
    archive_rows = rows - loose_rows
    archives = 4
    lines = []
    reads = []
    writes = []

    def content():
        return os.urandom(max(1, int(rng.uniform(0.2, 1.8) * average)))

    for i in range(loose_rows):
        name = f"data\\d{i % 20:02d}\\file{i:05d}.bin"
        disk_name = name.replace("\\", "/")
        new = content()
        kind = i % 3  # 0 unchanged, 1 changed, 2 new
        write(os.path.join(bundle, disk_name), new)
        reads.append(os.path.join(bundle, disk_name))
        if kind == 0:
            write(os.path.join(install, disk_name), new)
        elif kind == 1:
            write(os.path.join(install, disk_name), content())
        else:
            os.makedirs(os.path.dirname(os.path.join(install, disk_name)), exist_ok=True)
        if kind != 2:
            reads.append(os.path.join(install, disk_name))
        if kind != 0:
            writes.append(new)
        lines.append(f"C\t{name}")

    entries = {a: [] for a in range(archives)}
    sources = []
    for i in range(archive_rows):
        archive = i % archives
        entry = f"ev\\{i:05d}.dat"
        new = content()
        kind = i % 3
        if kind == 0:
            entries[archive].append((entry.encode(), new))
        elif kind == 1:
            entries[archive].append((entry.encode(), content()))
        source = f"src/{i:05d}.dat"
        write(os.path.join(bundle, source), new)
        reads.append(os.path.join(bundle, source))
        if kind != 0:
            writes.append(new)
        sources.append((archive, source.replace("/", "\\"), entry, kind))
    for archive, items in entries.items():
        blob = hrv001.build(items)
        write(os.path.join(install, "pack", f"data{archive}.hrv"), blob)
    for archive, source, entry, kind in sources:
        lines.append(f"I\tpack\\data{archive}.hrv\t{source}\t{entry}")
        # The old entry (when there is one) is read whole for the comparison.
        if kind != 2:
            reads.append(None)
    write(os.path.join(bundle, "UpDate.lst"), ("\r\n".join(lines) + "\r\n").encode())
    return install, bundle, reads, writes, entries


def time_floor(reads, writes, entries, scratch):
    start = time.perf_counter()
    total_read = 0
    for path in reads:
        if path is None:
            continue
        with open(path, "rb") as source:
            total_read += len(source.read())
    # Old entries: their bytes, read from the archives once.
    for items in entries.values():
        total_read += sum(len(data) for _, data in items)
    os.makedirs(scratch, exist_ok=True)
    total_written = 0
    for i, data in enumerate(writes):
        with open(os.path.join(scratch, f"{i}.bin"), "wb") as out:
            out.write(data)
            total_written += len(data)
    elapsed = time.perf_counter() - start
    shutil.rmtree(scratch, ignore_errors=True)
    return elapsed, total_read, total_written


def time_run(program, install, bundle, copy):
    shutil.rmtree(copy, ignore_errors=True)
    shutil.copytree(install, copy)
    start = time.perf_counter()
    result = subprocess.run([program, "--bundle", bundle, "--folder", copy + "/", "--yes"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"the run failed (exit {result.returncode}): {result.stderr.decode(errors='replace')}")
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=os.path.join(ROOT, "build/linux/apps/mirelune-update/mirelune-update"))
    parser.add_argument("--work", default=os.path.join(ROOT, "build/bench-update-run"))
    parser.add_argument("--rows", type=int, default=2000)
    parser.add_argument("--megabytes", type=int, default=300)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    install, bundle, reads, writes, entries = build_case(os.path.join(args.work, "case"), args.rows,
                                                         args.megabytes, 42)
    copy = os.path.join(args.work, "run")
    time_run(args.program, install, bundle, copy)  # warm the cache
    runs = [time_run(args.program, install, bundle, copy) for _ in range(args.repeat)]
    floors = [time_floor(reads, writes, entries, os.path.join(args.work, "floor")) for _ in range(args.repeat)]
    run = min(runs)
    floor, read_bytes, written_bytes = min(floors)
    print(f"rows {args.rows}, read {read_bytes / 2**20:.0f} MiB, written {written_bytes / 2**20:.0f} MiB")
    print(f"whole run (best of {args.repeat}): {run:.3f} s")
    print(f"floor: read and write the same bytes: {floor:.3f} s")
    print(f"ratio run / floor: {run / floor:.2f}")
    shutil.rmtree(copy, ignore_errors=True)


if __name__ == "__main__":
    main()
