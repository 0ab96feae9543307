#!/usr/bin/env python3
"""Kills the real updater at chosen system calls and at random instants, runs
it again, and checks that the second run converges.

    tools/kill_sweep.py [--program PATH] [--work DIR] [--quick] [options]

A small generated case (tools/synthetic_game.py: loose files created,
replaced and unchanged, two archives with redirected and added entries, rows
whose sources lie in a P pack, an existing Setup.log) is applied once
untroubled: that is the reference. Then, for every sampled N, a fresh copy of
the install folder is updated by `mirelune-update --yes` under strace, which
sends SIGKILL on entry to the N-th call of one system call (the call itself
does not happen; the counter is strace's, per thread); and for every random
instant, a run is killed with SIGKILL after a random share of the reference
run's time. Each killed run is followed by an untroubled rerun, which must
exit 0 and leave:

  - every file other than the archives and Setup.log with the reference's
    bytes, and no file the reference lacks (a leftover of the killed run);
  - every archive intact (its header's index and every record inside the
    file) with the reference's lookups: each name the game looks up gives the
    same bytes, and no name is found that the reference lacks;
  - Setup.log with every line of the reference exactly once. A line missing
    is a lost line (the uninstaller would leave that file behind); a line
    twice is a duplicate.

Prints, per kind of kill, the number of kills (states), of killed runs whose
rerun converged, and of lost and duplicated lines, with each failure. Exits
1 when any rerun did not converge or lost or duplicated a line (--allow-lost
tolerates lost lines, to measure a build that is known to lose them).

The system calls swept by default are the ones a run writes with: pwrite64
(the host's WriteFile: archives, Setup.log, new and replaced files),
write (the host's CopyFileA, and console output), ftruncate, and the calls
that make writes durable or move names (fsync, fdatasync, syncfs, rename,
renameat, renameat2, unlink, unlinkat); calls the program never makes
simply end the sweep of that kind at once.
"""

import argparse
import collections
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import hrv001  # noqa: E402
import synthetic_game as game  # noqa: E402

DEFAULT_CALLS = ["pwrite64", "write", "ftruncate", "fsync", "fdatasync", "syncfs", "rename", "renameat",
                 "renameat2", "unlink", "unlinkat"]
KILLED = -signal.SIGKILL


def make_case(out, seed):
    """A small bundle with every kind of row; kept between runs."""
    stamp = os.path.join(out, "generated")
    wanted = f"kill-sweep {seed}\n" + hashlib.sha256(open(game.__file__, "rb").read()).hexdigest()
    if os.path.exists(stamp) and open(stamp).read() == wanted:
        return
    shutil.rmtree(out, ignore_errors=True)
    install = game.make_install(game.InstallSpec(
        loose_files=60, loose_mebibytes=3, big_files=(1,), folders=6, japanese=0.2,
        archives=(("data\\system.hrv", 300, 2048), ("data\\chara.hrv", 500, 1024))), seed)
    rows = game.make_bundle_rows(install, game.BundleSpec(
        loose_rows=50, replace_share=0.2, insert_rows=(24, 30), packs=1, pack_loose_rows=6,
        pack_insert_rows=6, switch_pairs=2, unchanged=0.3, new_share=0.5), seed + 1)
    game.write_case(install, rows, out)
    with open(stamp, "w") as file:
        file.write(wanted)


def fresh_copy(install, target):
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(install, target)


def run_update(program, bundle, target, strace=None, kill_after=None):
    """Runs the updater on target; its exit code (KILLED when a SIGKILL
    ended it)."""
    command = [program, "--bundle", bundle, "--folder", target + "/", "--yes"]
    if strace is not None:
        command = ["strace", "-f", "-qq", "-o", os.devnull] + strace + ["--"] + command
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    if kill_after is not None:
        try:
            process.wait(timeout=kill_after)
        except subprocess.TimeoutExpired:
            process.send_signal(signal.SIGKILL)
    _, error = process.communicate()
    code = process.returncode
    # strace ends with the tracee's signal as 128 + its number.
    if strace is not None and code == 128 + signal.SIGKILL:
        code = KILLED
    return code, error.decode(errors="replace")


def archive_lookups(blob):
    """None for a damaged archive, else what the game's lookup finds for each
    name (folded), with the bytes."""
    if len(blob) < 24 or blob[:6] != hrv001.MAGIC:
        return None
    _, _, offset, size = hrv001.HEADER.unpack_from(blob, 0)
    if offset + size > len(blob):
        return None
    lookups = {}
    for i in range(size // 20):
        name_offset, name_length, data_offset, data_size, _ = hrv001.RECORD.unpack_from(blob, offset + 20 * i)
        if name_offset + name_length > len(blob) or data_offset + data_size > len(blob):
            return None
        name = blob[name_offset:name_offset + name_length].split(b"\0", 1)[0]
        lookups.setdefault(hrv001.fold(name), blob[data_offset:data_offset + data_size])
    return lookups


def read_state(folder):
    """Files (path to bytes), archives (path to lookups) and Setup.log lines."""
    files, archives, log = {}, {}, []
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            relative = os.path.relpath(path, folder)
            with open(path, "rb") as file:
                data = file.read()
            if relative == "Setup.log":
                log = data.split(b"\r\n")
                if log and log[-1] == b"":
                    log.pop()
            elif data[:6] == hrv001.MAGIC:
                archives[relative] = archive_lookups(data)
            else:
                files[relative] = hashlib.sha256(data).digest()
    return files, archives, log


def compare(reference, state):
    """Problems of a rerun's state, and its lost and duplicated log lines."""
    ref_files, ref_archives, ref_log = reference
    files, archives, log = state
    problems = []
    for path in sorted(set(ref_files) | set(files)):
        if path not in files:
            problems.append(f"{path} missing")
        elif path not in ref_files:
            problems.append(f"{path} left behind")
        elif files[path] != ref_files[path]:
            problems.append(f"{path} differs")
    for path in sorted(set(ref_archives) | set(archives)):
        lookups = archives.get(path)
        if lookups is None:
            problems.append(f"{path} damaged or missing")
        elif lookups != ref_archives.get(path):
            changed = sorted(set(lookups) ^ set(ref_archives[path]) |
                             {n for n in lookups if lookups[n] != ref_archives[path].get(n)})
            problems.append(f"{path}: {len(changed)} lookups differ")
    counts = collections.Counter(log)
    wanted = collections.Counter(ref_log)
    lost = sum(max(0, wanted[line] - counts[line]) for line in wanted)
    duplicated = sum(max(0, counts[line] - max(wanted[line], 1)) for line in counts)
    foreign = sum(counts[line] for line in counts if line not in wanted)
    if foreign:
        problems.append(f"Setup.log: {foreign} lines the reference lacks")
    return problems, lost, duplicated


class Tally:
    def __init__(self, kind):
        self.kind = kind
        self.states = 0
        self.converged = 0
        self.lost_runs = 0
        self.lost_lines = 0
        self.duplicated_runs = 0
        self.failures = []

    def add(self, what, problems, lost, duplicated):
        self.states += 1
        if not problems:
            self.converged += 1
        if lost:
            self.lost_runs += 1
            self.lost_lines += lost
        if duplicated:
            self.duplicated_runs += 1
        if problems or lost or duplicated:
            detail = problems[:3] + ([f"{lost} Setup.log lines lost"] if lost else []) + \
                     ([f"{duplicated} Setup.log lines twice"] if duplicated else [])
            self.failures.append(f"{what}: " + "; ".join(detail))

    def line(self):
        return (f"{self.kind:<22} {self.states:>6} {self.converged:>9} {self.lost_runs:>9} {self.lost_lines:>10}"
                f" {self.duplicated_runs:>10}")


def trial(args, what, tally, reference, **kill):
    fresh_copy(args.install, args.target)
    code, error = run_update(args.program, args.bundle, args.target, **kill)
    if code != KILLED:
        return code
    rerun, rerun_error = run_update(args.program, args.bundle, args.target)
    problems, lost, duplicated = compare(reference, read_state(args.target))
    if rerun != 0:
        problems.insert(0, f"the rerun exited {rerun}: {rerun_error.strip()[:200]}")
    tally.add(what, problems, lost, duplicated)
    return code


def sweep_call(args, call, reference):
    """Kills at the N-th call for sampled N, up to the first N that no run
    reaches."""
    tally = Tally(call)
    n = 1
    while True:
        code = trial(args, f"{call} #{n}", tally, reference,
                     strace=["-e", f"trace={call}", "-e", f"inject={call}:signal=KILL:when={n}"])
        if code != KILLED:
            if code != 0:
                tally.failures.append(f"{call} #{n}: strace or the run failed (exit {code})")
            break
        n += 1 if n < args.every_below else args.step
    return tally


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=os.path.join(ROOT, "build/linux/apps/mirelune-update/mirelune-update"))
    parser.add_argument("--work", default=os.path.join(ROOT, "build/kill-sweep"))
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--calls", default=",".join(DEFAULT_CALLS), help="system calls to kill at (comma-separated)")
    parser.add_argument("--every-below", type=int, default=1_000_000,
                        help="kill at every N up to this one, then every --step-th")
    parser.add_argument("--step", type=int, default=1)
    parser.add_argument("--random", type=int, default=100, help="kills at random instants")
    parser.add_argument("--quick", action="store_true",
                        help="a sample for CI: every N up to 40, then every 23rd; 20 random instants")
    parser.add_argument("--allow-lost", action="store_true", help="lost Setup.log lines do not fail the sweep")
    args = parser.parse_args()
    if args.quick:
        args.every_below, args.step, args.random = 40, 23, 20
    if not os.access(args.program, os.X_OK):
        sys.exit(f"missing {args.program} (build the linux preset first)")
    if shutil.which("strace") is None:
        sys.exit("strace is needed (scripts/setup.sh installs it)")
    args.work = os.path.abspath(args.work)
    case = os.path.join(args.work, "case")
    make_case(case, args.seed)
    args.install = os.path.join(case, "install")
    args.bundle = os.path.join(case, "bundle")
    args.target = os.path.join(args.work, "target")

    # The untroubled run, three times on copies already on the disk: its
    # state is the reference, and its median time the span of the random
    # kills (a run that ends with a flush would otherwise also be timed
    # flushing the copy, and whatever else the machine has written).
    durations = []
    for _ in range(3):
        fresh_copy(args.install, args.target)
        os.sync()
        started = time.perf_counter()
        code, error = run_update(args.program, args.bundle, args.target)
        durations.append(time.perf_counter() - started)
        if code != 0:
            sys.exit(f"the untroubled run failed (exit {code}): {error}")
    took = sorted(durations)[1]
    reference = read_state(args.target)
    print(f"case: {len(reference[0])} loose files, {len(reference[1])} archives, {len(reference[2])} Setup.log lines; "
          f"untroubled run {took * 1000:.0f} ms", flush=True)

    tallies = []
    for call in args.calls.split(","):
        tally = sweep_call(args, call, reference)
        tallies.append(tally)
        print(f"  {tally.line()}", flush=True)
    rng = random.Random(args.seed)
    timed = Tally("random instants")
    for i in range(args.random):
        delay = rng.uniform(0, took)
        trial(args, f"kill after {delay * 1000:.1f} ms", timed, reference, kill_after=delay)
    tallies.append(timed)
    shutil.rmtree(args.target, ignore_errors=True)

    print()
    print(f"{'kill at':<22} {'states':>6} {'converged':>9} {'lost runs':>9} {'lost lines':>10} {'duplicated':>10}")
    total = Tally("all")
    for tally in tallies:
        print(tally.line())
        total.states += tally.states
        total.converged += tally.converged
        total.lost_runs += tally.lost_runs
        total.lost_lines += tally.lost_lines
        total.duplicated_runs += tally.duplicated_runs
        total.failures += tally.failures
    print(total.line())
    for failure in total.failures[:40]:
        print(f"  {failure}")
    if len(total.failures) > 40:
        print(f"  ... and {len(total.failures) - 40} more")
    bad = total.converged != total.states or total.duplicated_runs or (total.lost_runs and not args.allow_lost)
    print(f"{total.converged} of {total.states} reruns converged; {total.lost_runs} lost Setup.log lines "
          f"({total.lost_lines} lines); {total.duplicated_runs} duplicated")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
