#!/usr/bin/env python3
"""The release's helpers: the notices check against link maps, the
comparison of two release folders, and bash completion made from --help.

    test_release_tools.py --source ROOT --hrvpack PROGRAM --update PROGRAM
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

ARGS = None


def tool(name, *args):
    return subprocess.run([sys.executable, str(Path(ARGS.source) / "tools" / name), *args], capture_output=True,
                          text=True)


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="release-tools-"))

    def tearDown(self):
        shutil.rmtree(self.dir)


class LinkedInputs(Scratch):
    def test_a_link_map_passes_only_when_the_notices_cover_every_input(self):
        own = ["LOAD apps/hrvpack/CMakeFiles/hrvpack.dir/main.cpp.o", "LOAD apps/hrvpack/libmirelune_hrvpack.a"]
        covered = [
            "LOAD /usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/Scrt1.o",
            "LOAD /usr/lib/x86_64-linux-gnu/libyaml.so",
            "LOAD /usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.so",
            "LOAD /usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/libgcc_s.so.1",
            "LOAD /lib/x86_64-linux-gnu/libc.so.6",
            "LOAD /usr/x86_64-w64-mingw32/lib/libmingwex.a",
            "LOAD /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++.a",
        ]
        cases = [  # (extra LOAD lines, passes)
            ([], True),
            (["LOAD /usr/lib/x86_64-linux-gnu/libz.so"], False),
            (["LOAD /usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/libssl.so"], False),
            (["LOAD /usr/local/lib/libyaml.so"], False),
        ]
        for extra, passes in cases:
            with self.subTest(extra=extra):
                link_map = self.dir / "hrvpack.map"
                link_map.write_text("Archive member included\n\n" + "\n".join(own + covered + extra) + "\n")
                result = tool("third_party_notices.py", "--check-linked", str(link_map))
                self.assertEqual(result.returncode == 0, passes, result.stderr)
                for line in extra:
                    self.assertIn(os.path.normpath(line[5:]), result.stderr)

    def test_a_file_without_load_lines_is_refused(self):
        (self.dir / "empty.map").write_text("nothing\n")
        self.assertNotEqual(tool("third_party_notices.py", "--check-linked", str(self.dir / "empty.map")).returncode, 0)

    def test_the_committed_notices_are_those_of_the_installed_packages(self):
        result = tool("third_party_notices.py", "--check", str(Path(ARGS.source) / "THIRD_PARTY_NOTICES"))
        self.assertEqual(result.returncode, 0, result.stderr)


class CompareReleases(Scratch):
    EPOCH_TIME = (2026, 12, 16, 0, 0, 0)

    def release(self, name, program=b"MZ program", time=EPOCH_TIME, deb=b"!<arch>\ndeb"):
        folder = self.dir / name
        folder.mkdir()
        with zipfile.ZipFile(folder / "mirelune-updater-1.1.0-windows-x64.zip", "w") as archive:
            for member, data in (("LICENSE", b"MIT"), ("updater.exe", program)):
                info = zipfile.ZipInfo(member, time)
                info.external_attr = 0o644 << 16
                archive.writestr(info, data)
        (folder / "mirelune-tools_1.1.0_amd64.deb").write_bytes(deb)
        (folder / "mirelune-updater-1.1.0-debug.tar.xz").write_bytes(b"xz")
        subprocess.run("sha256sum -- *.zip *.deb *.tar.xz > SHA256SUMS", shell=True, cwd=folder, check=True)
        return folder

    def test_releases_are_the_same_only_when_every_byte_is(self):
        first = self.release("first")
        cases = [  # (the second release, the same)
            (lambda: self.release("same"), True),
            (lambda: self.release("other-deb", deb=b"!<arch>\ndeb2"), False),
            (lambda: self.release("other-time", time=(2026, 12, 17, 0, 0, 0)), False),
            # Not a signed program: nothing to remove, so the bytes count.
            (lambda: self.release("other-program", program=b"MZ other"), False),
        ]
        for make, same in cases:
            second = make()
            with self.subTest(second=second.name):
                result = tool("compare_releases.py", str(first), str(second))
                self.assertEqual(result.returncode == 0, same, result.stdout)

    def test_a_missing_file_or_a_wrong_checksum_differs(self):
        first, second = self.release("first"), self.release("second")
        (second / "mirelune-updater-1.1.0-debug.tar.xz").unlink()
        self.assertNotEqual(tool("compare_releases.py", str(first), str(second)).returncode, 0)
        third = self.release("third")
        (third / "mirelune-updater-1.1.0-debug.tar.xz").write_bytes(b"changed after the sums")
        (first / "mirelune-updater-1.1.0-debug.tar.xz").write_bytes(b"changed after the sums")
        result = tool("compare_releases.py", str(first), str(third))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("wrong checksum", result.stdout)


@unittest.skipUnless(Path("/usr/share/bash-completion/bash_completion").exists(), "bash-completion is not installed")
class BashCompletion(Scratch):
    def completions(self, program, name, *words):
        (self.dir / "scripts").mkdir(exist_ok=True)
        script = self.dir / "scripts" / name
        made = tool("bash_completion.py", program, name)
        self.assertEqual(made.returncode, 0, made.stderr)
        script.write_text(made.stdout)
        (self.dir / "work" / "folder").mkdir(parents=True, exist_ok=True)
        (self.dir / "work" / "file.hrv").touch()
        shell = ('source /usr/share/bash-completion/bash_completion; source "$1"; shift; '
                 'COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; '
                 '"_${COMP_WORDS[0]//-/_}"; printf "%s\\n" "${COMPREPLY[@]}"')
        result = subprocess.run(["bash", "-c", shell, "_", str(script), name, *words], capture_output=True, text=True,
                                cwd=self.dir / "work")
        return sorted(line for line in result.stdout.splitlines() if line)

    def test_verbs_options_and_their_values_complete_as_the_help_says(self):
        cases = [  # (program, words typed, completions)
            (ARGS.hrvpack, "hrvpack", ["c"], ["compact", "create"]),
            (ARGS.hrvpack, "hrvpack", ["--v"], ["--version"]),
            (ARGS.hrvpack, "hrvpack", ["extract", "--"], ["--force", "--help", "--output"]),
            (ARGS.hrvpack, "hrvpack", ["extract", "--output", ""], ["folder"]),  # a folder only
            (ARGS.hrvpack, "hrvpack", ["list", ""], ["file.hrv", "folder"]),
            (ARGS.update, "mirelune-update", ["--prefix", ""], ["auto", "folder"]),
            (ARGS.update, "mirelune-update", ["--y"], ["--yes"]),
            (ARGS.update, "mirelune-update", ["--events", ""], ["file.hrv", "folder"]),
        ]
        for program, name, words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(self.completions(program, name, *words), expected)


def main():
    global ARGS
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--source", required=True)
    parser.add_argument("--hrvpack", required=True)
    parser.add_argument("--update", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
