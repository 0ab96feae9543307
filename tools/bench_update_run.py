#!/usr/bin/env python3
"""Times whole update runs against their floor, on generated bundles.

    tools/bench_update_run.py [options] CASE...

Each CASE is generated once by tools/synthetic_game.py (seeded, kept under
--work between invocations) and then measured in alternating pairs: the
updater (mirelune-update --yes) and the floor program (update_floor: the
reads and writes any implementation must do), each on a fresh copy of the
install folder. Copying is not timed. Prints min and median of both, the
median ratio and the spread of the per-pair ratios, and the peak memory of
the updater. The first pair also checks that the updater and the floor leave
the same install folder, byte for byte (and the Windows program too, with --wine).

Cases:
  whole               the realistic bundle (470 MiB install, 2,056 rows, 800 I rows)
  whole-no-inserts    the same bundle without its I rows
  existing:N          N C rows over existing files, half up to date
  new-files:N         N C rows creating files in one folder
  small-files         3,000 loose files of 5-60 KiB compared (a fifth changed),
                      800 C rows creating files, 800 I rows into 4 archives
  small-files-no-inserts   the same without its I rows
  archive:N:NAMES     100 I rows into an archive of N entries, NAMES beside or grouped
  big:M               R and C rows over files of M MiB and a 64 MiB I row (memory)

With --wine EXE, the Windows console program runs on the same copies under
Wine (a persistent wineserver in the private prefix of scripts/wine-env.sh),
as a third member of every pair; with --wine-floor EXE too, the floor built
for Windows (update_floor.exe) is a fourth, and the Windows program is
measured against it.

With --baseline PROGRAM, another build of mirelune-update (the one before a
change, say) runs on the same copies as a further member of every pair, and
the run is also given as a ratio to it.

With --syscalls, each member runs once under `strace -f -c` instead of being
timed, and the system calls of each are printed by kind.

With --durable the floors are those of a run that has everything it wrote on
the disk when it ends: the native floor ends with one flush of the install
folder's file system (syncfs); the Windows floor flushes each file it wrote
(FlushFileBuffers), as Windows offers no cheaper way without administrator
rights.

With --log-per-line the floors write each Setup.log line as the updater must:
the log opened for reading and closed, then opened for appending, its last
byte read, the line written and the log closed; without it they keep one
descriptor open for every line.
"""

import argparse
import hashlib
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
GENERATOR = os.path.join(HERE, "synthetic_game.py")
ARGS = None


def case_arguments(case):
    """The generator's arguments for a case name."""
    parts = case.split(":")
    kind = parts[0]
    if kind == "whole":
        return ["whole"]
    if kind == "whole-no-inserts":
        return ["whole", "--no-inserts"]
    if kind == "existing":
        return ["existing", "--rows", parts[1]]
    if kind == "small-files":
        return ["small-files"]
    if kind == "small-files-no-inserts":
        return ["small-files", "--no-inserts"]
    if kind == "new-files":
        return ["new-files", "--rows", parts[1]]
    if kind == "archive":
        names = parts[2] if len(parts) > 2 else "beside"
        return ["archive", "--entries", parts[1], "--names", names]
    if kind == "big":
        return ["big", "--mebibytes", parts[1] if len(parts) > 1 else "1024"]
    sys.exit(f"unknown case {case}")


def generate(case, work, seed):
    out = os.path.join(work, "cases", case.replace(":", "-"))
    stamp = os.path.join(out, "generated")
    arguments = case_arguments(case) + ["--seed", str(seed)]
    wanted = " ".join(arguments) + "\n" + hashlib.sha256(open(GENERATOR, "rb").read()).hexdigest()
    if os.path.exists(stamp) and open(stamp).read() == wanted:
        return out
    shutil.rmtree(out, ignore_errors=True)
    started = time.perf_counter()
    subprocess.run([sys.executable, GENERATOR] + arguments[:1] + [out] + arguments[1:], check=True)
    with open(stamp, "w") as file:
        file.write(wanted)
    print(f"  generated {case} in {time.perf_counter() - started:.0f} s", flush=True)
    return out


def fresh_copy(install, target):
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(install, target)
    os.sync()


TIME = shutil.which("time", path="/usr/bin:/bin")


def timed(command, cwd=None, env=None):
    """Wall time, processor time (user and system) and peak resident memory
    (KiB) of one program run. The peak comes from GNU time when there is one:
    the memory of this script's own process, copied before the program
    starts, would count otherwise."""
    peak_file = None
    if TIME:
        peak_file = os.path.join(ARGS.work, "peak.txt")
        command = [TIME, "-f", "%M", "-o", peak_file] + command
    started = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - started
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    process.returncode = code
    if code != 0:
        sys.exit(f"{command[0]} failed (exit {code}): {error}")
    # The usage that wait4 reports includes the children the process waited
    # for: with GNU time in between, the program's own, to the microsecond.
    processor = usage.ru_utime + usage.ru_stime
    peak = usage.ru_maxrss
    if peak_file:
        with open(peak_file) as file:
            peak = int(file.read().split()[-1])
    return elapsed, processor, peak


def tree_digest(root):
    digest = hashlib.sha256()
    for folder, dirs, files in sorted(os.walk(root)):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            digest.update(os.path.relpath(path, root).encode() + b"\0")
            with open(path, "rb") as file:
                for piece in iter(lambda: file.read(1 << 20), b""):
                    digest.update(piece)
    return digest.hexdigest()


def count_syscalls(command, cwd=None):
    """System calls of one program run (threads included), by name."""
    summary = os.path.join(ARGS.work, "strace.txt")
    subprocess.run(["strace", "-f", "-c", "-o", summary] + command, cwd=cwd, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    calls = {}
    with open(summary) as file:
        for line in file:
            # % time  seconds  usecs/call  calls  [errors]  syscall
            match = re.match(r"\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:(\d+)\s+)?(\w+)$", line)
            if match and match.group(3) != "total":
                calls[match.group(3)] = int(match.group(1))
    return calls


def print_syscalls(counts):
    names = sorted({name for calls in counts.values() for name in calls},
                   key=lambda name: -max(calls.get(name, 0) for calls in counts.values()))
    members = list(counts)
    print("  " + "%-18s" % "system call" + "".join("%10s" % member for member in members))
    print("  " + "%-18s" % "all" + "".join("%10d" % sum(counts[member].values()) for member in members))
    for name in names:
        if max(counts[member].get(name, 0) for member in members) < 10:
            continue
        print("  " + "%-18s" % name + "".join("%10d" % counts[member].get(name, 0) for member in members))


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def summary(label, times, processor):
    return (f"{label}: min {min(times):.3f} s, median {statistics.median(times):.3f} s"
            f" (processor time: median {statistics.median(processor):.3f} s)")


def folder_text(target):
    """The folder text the updaters write into the install log: under a Wine
    prefix whose drive Z: is the file system's root, the native program
    writes the folder's Windows form as the Windows one does, so that the
    game in the prefix can read it; elsewhere the native path."""
    prefix = os.environ.get("WINEPREFIX")
    if prefix and os.path.realpath(os.path.join(prefix, "dosdevices", "z:")) == "/":
        return windows_path(target) + "\\"
    return target + "/"


def ratio_line(label, times, processor, member, against):
    """The median ratio of two members' times, the spread of the ratios pair
    by pair, and the ratio of their median processor times."""
    ratios = [a / b for a, b in zip(times[member], times[against])]
    cpu = statistics.median(processor[member]) / max(statistics.median(processor[against]), 1e-6)
    return (f"  ratio {label}: median {statistics.median(times[member]) / statistics.median(times[against]):.2f}"
            f" (pairs {min(ratios):.2f}-{max(ratios):.2f}); processor time {cpu:.2f}")


def floor_flags(args):
    return (["--durable"] if args.durable else []) + (["--log-per-line"] if args.log_per_line else [])


def measure(case, args):
    print(f"{case}", flush=True)
    out = generate(case, args.work, args.seed)
    install = os.path.join(out, "install")
    bundle = os.path.join(out, "bundle")
    plan = os.path.join(out, "floor.plan")
    target = os.path.join(args.work, "apply")
    folder = target + "/"
    commands = {
        "run": ([args.program, "--bundle", bundle, "--folder", folder, "--yes"], None),
        "floor": ([args.floor, plan, bundle, target, folder_text(target)] + floor_flags(args), None),
    }
    members = {
        "run": lambda: timed(*commands["run"]),
        "floor": lambda: timed(*commands["floor"]),
    }
    if args.baseline:
        commands["baseline"] = ([args.baseline, "--bundle", bundle, "--folder", folder, "--yes"], None)
        members["baseline"] = lambda: timed(*commands["baseline"])
    if args.wine:
        wine_folder = windows_path(target) + "\\"
        commands["wine"] = (["wine", args.wine, "--folder", wine_folder, "--yes"], bundle)
        members["wine"] = lambda: timed(*commands["wine"])
    if args.wine_floor:
        commands["wine-floor"] = (["wine", args.wine_floor, windows_path(plan), windows_path(bundle),
                                   windows_path(target), windows_path(target) + "\\"] + floor_flags(args), None)
        members["wine-floor"] = lambda: timed(*commands["wine-floor"])
    if args.syscalls:
        counts = {}
        for name, (command, cwd) in commands.items():
            fresh_copy(install, target)
            counts[name] = count_syscalls(command, cwd)
        shutil.rmtree(target, ignore_errors=True)
        print_syscalls(counts)
        return None, None
    times = {name: [] for name in members}
    processor = {name: [] for name in members}
    memory = {name: 0 for name in members}
    digests = {}
    order = list(members)
    for pair in range(args.pairs):
        # Alternate who goes first, so that neither always meets the other's
        # leftovers in the caches.
        for name in (order if pair % 2 == 0 else list(reversed(order))):
            fresh_copy(install, target)
            elapsed, cpu, peak = members[name]()
            times[name].append(elapsed)
            processor[name].append(cpu)
            memory[name] = max(memory[name], peak)
            if pair == 0 and not args.no_check:
                digests[name] = tree_digest(target)
    shutil.rmtree(target, ignore_errors=True)
    for name in digests:
        if digests[name] != digests["floor"]:
            print(f"  WARNING: the floor and the {name} left different install folders")
    print("  " + summary("run  ", times["run"], processor["run"]) + f", peak memory {memory['run'] / 1024:.1f} MiB")
    print("  " + summary("floor", times["floor"], processor["floor"]))
    if "baseline" in times:
        print("  " + summary("base ", times["baseline"], processor["baseline"]))
        print(ratio_line("run/baseline", times, processor, "run", "baseline"))
    if "wine" in times:
        print("  " + summary("wine ", times["wine"], processor["wine"]) +
              f"; wine/native median {statistics.median(times['wine']) / statistics.median(times['run']):.2f}")
    if "wine-floor" in times:
        print("  " + summary("wine floor", times["wine-floor"], processor["wine-floor"]))
        print(ratio_line("wine/wine floor", times, processor, "wine", "wine-floor"))
    print(ratio_line("run/floor", times, processor, "run", "floor"), flush=True)
    return times, memory


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("cases", nargs="*", default=["whole"])
    parser.add_argument("--program", default=os.path.join(ROOT, "build/linux/apps/mirelune-update/mirelune-update"))
    parser.add_argument("--floor", default=os.path.join(ROOT, "build/linux/benchmarks/update_floor"))
    parser.add_argument("--baseline", metavar="PROGRAM",
                        help="another build of mirelune-update, run as a further member of every pair")
    parser.add_argument("--wine", metavar="EXE", help="also run this mirelune-update.exe under Wine")
    parser.add_argument("--wine-floor", metavar="EXE", help="and this update_floor.exe, the floor built for Windows")
    parser.add_argument("--syscalls", action="store_true", help="count system calls by kind instead of timing")
    parser.add_argument("--work", default=os.path.join(ROOT, "build/bench-update-run"))
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--no-check", action="store_true", help="skip the comparison of the results")
    parser.add_argument("--durable", action="store_true",
                        help="the floors leave what they wrote on the disk (syncfs; on Windows each file flushed)")
    parser.add_argument("--log-per-line", action="store_true",
                        help="the floors open Setup.log for each line, as the updater must")
    args = parser.parse_args()
    args.work = os.path.abspath(args.work)
    os.makedirs(args.work, exist_ok=True)
    global ARGS
    ARGS = args
    for tool in (args.program, args.floor):
        if not os.access(tool, os.X_OK):
            sys.exit(f"missing {tool} (build the linux preset first)")
    if args.wine_floor:
        if not args.wine:
            sys.exit("--wine-floor goes with --wine")
        args.wine_floor = os.path.abspath(args.wine_floor)
    server = None
    if args.wine:
        args.wine = os.path.abspath(args.wine)
        # A persistent wineserver, so that no run pays for its start.
        server = subprocess.Popen(["wineserver", "-f", "-p"])
        subprocess.run(["wine", "cmd", "/c", "exit"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for case in args.cases:
            measure(case, args)
    finally:
        if server is not None:
            subprocess.run(["wineserver", "-k"])
            server.wait()


if __name__ == "__main__":
    main()
