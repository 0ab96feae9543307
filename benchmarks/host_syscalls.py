#!/usr/bin/env python3
"""System calls per host file operation, counted with strace.

Runs host_call_driver once with no operations and once with COUNT of them,
each under `strace -f -c`, and prints the difference divided by COUNT: the
calls one operation costs, by name. The folder holds ENTRIES files so that a
lookup that reads the folder shows in the counts.

  benchmarks/host_syscalls.py [--driver build/linux/benchmarks/host_call_driver]
                              [--count 1000] [--entries 1000]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

OPERATIONS = ["open", "open-relative", "open-drive", "missing", "create"]


def make_folder(root, entries):
    folder = tempfile.mkdtemp(prefix="folder", dir=root)
    for i in range(entries):
        with open(os.path.join(folder, "File%06d.bin" % i), "wb") as f:
            f.write(b"content")
    return folder


def count_calls(driver, operation, count, root, entries):
    folder = make_folder(root, entries)
    try:
        with tempfile.NamedTemporaryFile("r", suffix=".strace") as summary:
            subprocess.run(["strace", "-f", "-c", "-o", summary.name, driver, operation, str(count), folder],
                           check=True)
            calls = {}
            for line in summary.read().splitlines():
                # % time  seconds  usecs/call  calls  [errors]  syscall
                match = re.match(r"\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:(\d+)\s+)?(\w+)$", line)
                if match and match.group(3) != "total":
                    calls[match.group(3)] = int(match.group(1))
            return calls
    finally:
        shutil.rmtree(folder)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--driver", default="build/linux/benchmarks/host_call_driver")
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--entries", type=int, default=1000)
    args = parser.parse_args()
    if shutil.which("strace") is None:
        sys.exit("strace is needed (apt-get install strace)")

    root = tempfile.mkdtemp(prefix="mirelune-syscalls-")
    # A prefix whose drive Z: is the root, as in Wine's own prefixes.
    os.makedirs(os.path.join(root, "prefix", "dosdevices"))
    os.symlink("/", os.path.join(root, "prefix", "dosdevices", "z:"))
    os.environ["WINEPREFIX"] = os.path.join(root, "prefix")
    try:
        for operation in OPERATIONS:
            base = count_calls(args.driver, operation, 0, root, args.entries)
            measured = count_calls(args.driver, operation, args.count, root, args.entries)
            per_operation = {}
            for name, calls in measured.items():
                extra = (calls - base.get(name, 0)) / args.count
                if extra >= 0.005:
                    per_operation[name] = extra
            total = sum(per_operation.values())
            detail = ", ".join("%s %.2f" % (name, calls)
                               for name, calls in sorted(per_operation.items(), key=lambda item: -item[1]))
            print("%-14s %7.2f calls per operation: %s" % (operation, total, detail))
    finally:
        shutil.rmtree(root)


if __name__ == "__main__":
    main()
