#!/usr/bin/env python3
"""Times `hrvpack verify` and `hrvpack compact` against their floors, on a
generated archive of 100,000 entries of which 30% of the bytes are dead.

    tools/bench_hrvpack.py [--rounds N] [--entries N] [--dead SHARE] [--seed N] [--work DIR]

The archive is generated once and kept under --work: entries with names like
`data\\dir012\\ファイル000123.bin` (Shift-JIS) and 64 to 2047 bytes of data,
laid out as updates leave an archive: names and data in index order, with the
data that redirections left behind in front of some entries and indexes that
additions replaced, until the dead bytes are the share asked for. Then, in
alternating rounds from a warm page cache:

  verify-floor   archive_floor ARCHIVE: reads the archive once
  verify         hrvpack verify ARCHIVE
  compact-floor  archive_floor ARCHIVE OUT BYTES: reads the archive once and
                 writes the compacted size, sent to the disk
  compact        hrvpack compact ARCHIVE -o OUT (OUT removed before each round)

Prints min and median of each and the median ratios with their spread over
the rounds (the goal: at most 1.5 each).
"""

import argparse
import os
import random
import statistics
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def generate(path, entries, dead_share, seed):
    """Writes the archive; returns (file size, dead bytes, compacted size)."""
    rng = random.Random(seed)
    out = open(path + ".part", "wb")
    out.write(b"\0" * 24)
    position = 24
    records = []
    live = 24 + 20 * entries
    dead = 0
    sizes = [rng.randrange(64, 2048) for _ in range(entries)]
    names = [("data\\dir%03d\\ファイル%06d.bin" % (i % 997, i)).encode("cp932") + b"\0" for i in range(entries)]
    live += sum(sizes) + sum(len(name) for name in names)
    wanted_dead = int(live * dead_share / (1 - dead_share))
    # A few replaced indexes (what additions leave), the rest old data.
    old_indexes = {entries // 6, entries // 2, entries * 5 // 6}
    chunk = bytes(rng.randrange(256) for _ in range(4096))
    for i in range(entries):
        if i in old_indexes and dead + 20 * i <= wanted_dead:
            out.write(b"\xEE" * (20 * i))
            position += 20 * i
            dead += 20 * i
        if dead < wanted_dead and rng.random() < 0.6:
            old = min(rng.randrange(64, 2048), wanted_dead - dead)
            out.write(chunk[:old])
            position += old
            dead += old
        name_offset = position
        out.write(names[i])
        position += len(names[i])
        data = (chunk * (sizes[i] // 4096 + 1))[i % 97:i % 97 + sizes[i]]
        out.write(data)
        records.append(struct.pack("<5I", name_offset, len(names[i]), position, sizes[i], 0))
        position += sizes[i]
    index = b"".join(records)
    out.write(index)
    out.seek(0)
    out.write(struct.pack("<6s10sII", b"HRV001", b"\0" * 10, position, len(index)))
    out.close()
    os.replace(path + ".part", path)
    return position + len(index), dead, live


def timed(command):
    started = time.perf_counter()
    completed = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - started
    if completed.returncode != 0:
        sys.exit(f"{command[0]} failed (exit {completed.returncode}):\n"
                 f"{completed.stdout.decode(errors='replace')}{completed.stderr.decode(errors='replace')}")
    return elapsed, completed.stdout.decode(errors="replace")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=os.path.join(ROOT, "build/linux/apps/hrvpack/hrvpack"))
    parser.add_argument("--floor", default=os.path.join(ROOT, "build/linux/benchmarks/archive_floor"))
    parser.add_argument("--work", default=os.path.join(ROOT, "build/bench-hrvpack"))
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--entries", type=int, default=100000)
    parser.add_argument("--dead", type=float, default=0.30)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    for tool in (args.program, args.floor):
        if not os.access(tool, os.X_OK):
            sys.exit(f"missing {tool} (build the linux preset first)")
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    archive = os.path.join(work, f"archive-{args.entries}-{args.dead}-{args.seed}.hrv")
    out = os.path.join(work, "compacted.hrv")
    floor_out = os.path.join(work, "floor.out")
    if not os.path.exists(archive):
        generate(archive, args.entries, args.dead, args.seed)
    size = os.path.getsize(archive)
    _, report = timed([args.program, "verify", archive])
    print(report.strip())

    def compact():
        if os.path.exists(out):
            os.remove(out)
        return timed([args.program, "compact", archive, "-o", out])[0]

    compact()
    compacted = os.path.getsize(out)
    print(f"archive: {size} bytes, compacted {compacted} bytes ({100 * (size - compacted) / size:.1f}% dead)")

    members = {
        "verify-floor": lambda: timed([args.floor, archive])[0],
        "verify": lambda: timed([args.program, "verify", archive])[0],
        "compact-floor": lambda: timed([args.floor, archive, floor_out, str(compacted)])[0],
        "compact": compact,
    }
    times = {name: [] for name in members}
    order = list(members)
    for round_number in range(args.rounds):
        for name in (order if round_number % 2 == 0 else list(reversed(order))):
            os.sync()
            times[name].append(members[name]())
    for path in (out, floor_out):
        if os.path.exists(path):
            os.remove(path)

    for name in order:
        print(f"  {name:13}: min {min(times[name]) * 1000:.0f} ms, median {statistics.median(times[name]) * 1000:.0f} ms")
    for verb in ("verify", "compact"):
        ratios = [t / f for t, f in zip(times[verb], times[verb + "-floor"])]
        print(f"  {verb}/floor: median {statistics.median(ratios):.2f} (rounds {min(ratios):.2f}-{max(ratios):.2f});"
              " goal at most 1.5")


if __name__ == "__main__":
    main()
