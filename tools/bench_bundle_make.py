#!/usr/bin/env python3
"""Times `mirelune-bundle make` against its floor, on a generated pair of versions.

    tools/bench_bundle_make.py [--pairs N] [--seed N] [--work DIR]

The pair (tools/version_pair.py: about 470 MiB, four archives of 1k to 20k
entries, half of the loose files changed) is generated once and kept under
--work. Then, in alternating rounds, each from a warm page cache and with a
fresh OUT:

  floor      bundle_floor: reads every file of OLD and NEW once and writes as
             many bytes as the bundle has, sent to the disk
  make       mirelune-bundle make --no-proof
  proof      mirelune-bundle make (with the proof)
  update     mirelune-update --yes applying the bundle to a fresh copy of OLD
             (the copy not timed): the update run's own cost
  update+sync  the same run and then sync: with the run's writes on the disk
             (the proof's own copy lies on tmpfs when there is room for it)

Prints min and median of each, the median ratio make/floor (the goal: at most
2), and the proof's make against 2 x floor + update (the goal: at most that),
also against 2 x floor + update+sync.
"""

import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
GENERATOR = os.path.join(HERE, "version_pair.py")


def generate(work, seed):
    out = os.path.join(work, "pair")
    stamp = os.path.join(out, "generated")
    wanted = f"seed {seed}\n" + hashlib.sha256(open(GENERATOR, "rb").read()).hexdigest() + "\n" + \
        hashlib.sha256(open(os.path.join(HERE, "synthetic_game.py"), "rb").read()).hexdigest()
    if os.path.exists(stamp) and open(stamp).read() == wanted:
        return out
    shutil.rmtree(out, ignore_errors=True)
    started = time.perf_counter()
    subprocess.run([sys.executable, GENERATOR, out, "--seed", str(seed)], check=True)
    with open(stamp, "w") as file:
        file.write(wanted)
    print(f"generated the pair in {time.perf_counter() - started:.0f} s", flush=True)
    return out


def timed(command, cwd=None):
    started = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    output, error = process.communicate()
    elapsed = time.perf_counter() - started
    if process.returncode != 0:
        sys.exit(f"{command[0]} failed (exit {process.returncode}):\n{output.decode(errors='replace')}"
                 f"{error.decode(errors='replace')}")
    return elapsed, output.decode(errors="replace")


def tree_bytes(root):
    return sum(os.path.getsize(os.path.join(folder, name)) for folder, _, files in os.walk(root) for name in files)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=os.path.join(ROOT, "build/linux/apps/mirelune-bundle/mirelune-bundle"))
    parser.add_argument("--updater", default=os.path.join(ROOT, "build/linux/apps/mirelune-update/mirelune-update"))
    parser.add_argument("--floor", default=os.path.join(ROOT, "build/linux/benchmarks/bundle_floor"))
    parser.add_argument("--work", default=os.path.join(ROOT, "build/bench-bundle-make"))
    parser.add_argument("--pairs", type=int, default=3)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    for tool in (args.program, args.updater, args.floor):
        if not os.access(tool, os.X_OK):
            sys.exit(f"missing {tool} (build the linux preset first)")
    pair = generate(work, args.seed)
    old, new = os.path.join(pair, "old"), os.path.join(pair, "new")
    out = os.path.join(work, "out")
    copy = os.path.join(work, "copy")

    def clean():
        shutil.rmtree(out, ignore_errors=True)
        for name in os.listdir(work):
            if name.startswith("out.partial-"):
                shutil.rmtree(os.path.join(work, name), ignore_errors=True)
        shutil.rmtree(copy, ignore_errors=True)

    # One make to learn the bundle's size for the floor, and to show its summary.
    clean()
    _, summary = timed([args.program, "make", old, new, out])
    print(summary.strip())
    bundle_bytes = tree_bytes(out)
    floor_out = os.path.join(work, "floor.out")

    def run_floor():
        return timed([args.floor, old, new, floor_out, str(bundle_bytes)])[0]

    def run_make(proof):
        clean()
        command = [args.program, "make", old, new, out] + ([] if proof else ["--no-proof"])
        return timed(command)[0]

    def run_update():
        clean()
        timed([args.program, "make", old, new, out, "--no-proof"])
        shutil.copytree(old, copy)
        os.sync()
        elapsed = timed([args.updater, "--bundle", out, "--folder", copy, "--yes"])[0]
        started = time.perf_counter()
        os.sync()
        synced.append(elapsed + time.perf_counter() - started)
        return elapsed

    synced = []
    members = {"floor": run_floor, "make": lambda: run_make(False), "proof": lambda: run_make(True),
               "update": run_update}
    times = {name: [] for name in members}
    order = list(members)
    for round_number in range(args.pairs):
        for name in (order if round_number % 2 == 0 else list(reversed(order))):
            os.sync()
            times[name].append(members[name]())
    clean()
    if os.path.exists(floor_out):
        os.remove(floor_out)

    times["update+sync"] = synced
    median = {name: statistics.median(values) for name, values in times.items()}
    for name in order + ["update+sync"]:
        print(f"  {name:11}: min {min(times[name]):.2f} s, median {median[name]:.2f} s")
    ratios = [m / f for m, f in zip(times["make"], times["floor"])]
    print(f"  make/floor: median {median['make'] / median['floor']:.2f} (rounds {min(ratios):.2f}-{max(ratios):.2f});"
          " goal at most 2")
    budget = 2 * median["floor"] + median["update"]
    print(f"  make with the proof: median {median['proof']:.2f} s against 2 x floor + update = {budget:.2f} s"
          f" (ratio {median['proof'] / budget:.2f}); goal at most 1")
    synced_budget = 2 * median["floor"] + median["update+sync"]
    print(f"  make with the proof against 2 x floor + update+sync = {synced_budget:.2f} s"
          f" (ratio {median['proof'] / synced_budget:.2f})")


if __name__ == "__main__":
    main()
