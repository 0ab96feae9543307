"""What the end-to-end suites of the programs share: how a program runs,
natively or under Wine, what a run gives back, and a suite's command line.

    <suite>.py --program PATH [--updater PATH] [--wine] [unittest options]

With --wine the programs are the Windows builds, run under Wine (WINEPREFIX
and the Japanese locale come from scripts/wine-env.sh); paths are then given
as Z:\\... and redirected output comes in code page 932.
"""

import argparse
import os
import subprocess
import sys
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

# Read at import: the suites' skip decorators depend on it.
WINE = "--wine" in sys.argv[1:]

# The programs named on the command line, by option name ("program",
# "updater"), as absolute paths. Filled by main before any test runs.
PROGRAMS = {}


def program_path(native: str) -> str:
    """A path as the program takes it: under Wine through drive Z:."""
    if not WINE:
        return native
    return "Z:" + native.replace("/", "\\")


def command(program, args):
    return (["wine", program] if WINE else [program]) + list(args)


def output_encoding(terminal: bool = False) -> str:
    # Redirected, the Windows programs write in the console's code page (932
    # in the Japanese locale); a terminal gets wide output, which Wine's
    # console hands on as UTF-8.
    return "cp932" if WINE and not terminal else "utf-8"


class Result:
    def __init__(self, code, out, err):
        self.code, self.out, self.err = code, out, err

    def __repr__(self):
        return f"exit {self.code}\n--- stdout\n{self.out}\n--- stderr\n{self.err}"


def run_program(program, args, cwd=None, stdin=None, env=None, timeout=300):
    """Runs a program to its end with its output redirected. stdin: bytes to
    feed it, or None for no input at all."""
    feed = {"stdin": subprocess.DEVNULL} if stdin is None else {"input": stdin}
    completed = subprocess.run(command(program, args), cwd=cwd, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=timeout, **feed)
    encoding = output_encoding()
    return Result(completed.returncode, completed.stdout.decode(encoding, "replace"),
                  completed.stderr.decode(encoding, "replace"))


def read(path):
    with open(path, "rb") as file:
        return file.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as file:
        file.write(data)


def snapshot(folder):
    """Every file below folder by its relative path ("/" between folders),
    with its bytes."""
    files = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            files[os.path.relpath(path, folder).replace(os.sep, "/")] = read(path)
    return files


def main(programs=("program",)):
    """Takes --wine and a path for each of the programs (required), and
    hands every other argument to unittest."""
    parser = argparse.ArgumentParser(add_help=False)
    for name in programs:
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--wine", action="store_true")
    options, rest = parser.parse_known_args()
    for name in programs:
        PROGRAMS[name] = os.path.abspath(getattr(options, name))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
