#!/usr/bin/env python3
"""The build's version (cmake/build_version.cmake): the form it takes for a
tree at its release tag, after one, without one, with changes, exported by
git archive and copied without .git; and that every program of the build
prints it with --version.

    test_build_version.py --source ROOT --version-file FILE [--wine] PROGRAM...
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
from pathlib import Path

ARGS = None
PROJECT_VERSION = "1.1.0"
HASH = re.compile(r"[0-9a-f]{12}")


def git(repo, *args):
    env = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t",
               GIT_COMMITTER_EMAIL="t@t")
    return subprocess.run(["git", "-C", str(repo), *args], check=True, capture_output=True, text=True,
                          env=env).stdout.strip()


@unittest.skipIf("--wine" in sys.argv, "the same script runs natively")
class VersionForm(unittest.TestCase):
    """A small repository holding the two files the version is worked out
    from, in the states a source tree can be in."""

    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="build-version-"))
        self.repo = self.dir / "repo"
        (self.repo / "cmake").mkdir(parents=True)
        source = Path(ARGS.source)
        for name in ("cmake/build_version.cmake", "cmake/archive_version.txt", ".gitattributes"):
            shutil.copy(source / name, self.repo / name)
        (self.repo / "file.txt").write_text("one\n")
        git(self.repo, "init", "-q")
        git(self.repo, "add", ".")
        git(self.repo, "commit", "-q", "-m", "first")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def commit(self, text):
        (self.repo / "file.txt").write_text(text)
        git(self.repo, "commit", "-q", "-am", text)

    def version(self, tree=None):
        tree = tree or self.repo
        out = self.dir / "out"
        subprocess.run(["cmake", f"-DSOURCE_DIR={tree}", f"-DPROJECT_VERSION={PROJECT_VERSION}", "-DCOPYRIGHT=(C) x",
                        f"-DOUTPUT_DIR={out}", "-P", str(tree / "cmake/build_version.cmake")],
                       check=True, capture_output=True)
        text = (out / "build_version.txt").read_text()
        header = (out / "mirelune_build_version.h").read_text()
        self.assertIn(f'#define MIRELUNE_BUILD_VERSION "{text.strip()}"', header)
        self.assertIn("#define MIRELUNE_VERSION_NUMBERS 1,1,0,0", header)
        self.assertIn('#define MIRELUNE_VERSION_DOTTED "1.1.0.0"', header)
        return text.strip()

    def exported(self):
        """The tree as git archive gives it, unpacked without .git."""
        tree = self.dir / "exported"
        shutil.rmtree(tree, ignore_errors=True)
        archive = self.dir / "tree.tar"
        git(self.repo, "archive", "-o", str(archive), "HEAD")
        with tarfile.open(archive) as tar:
            tar.extractall(tree)
        return tree

    def short(self):
        return git(self.repo, "rev-parse", "HEAD")[:12]

    def test_forms_of_a_clone_and_of_its_export_agree(self):
        # (what happens to the repository, the version expected)
        steps = [
            (lambda: None, lambda: f"1.1.0+g{self.short()}"),                    # no release tag yet
            (lambda: git(self.repo, "tag", "v1.1.0"), lambda: "1.1.0"),          # at the release tag
            (lambda: self.commit("two\n"), lambda: f"1.1.0+1.g{self.short()}"),  # one commit after it
            (lambda: self.commit("three\n"), lambda: f"1.1.0+2.g{self.short()}"),
            (lambda: git(self.repo, "tag", "v1.0.0-old", "HEAD~2"), lambda: f"1.1.0+2.g{self.short()}"),
            (lambda: git(self.repo, "tag", "notarelease"), lambda: f"1.1.0+2.g{self.short()}"),
            (lambda: git(self.repo, "tag", "v1.0.9"), lambda: f"1.1.0+0.g{self.short()}"),  # another version's tag
        ]
        for change, expected in steps:
            change()
            with self.subTest(expected=expected()):
                self.assertEqual(self.version(), expected())
                self.assertEqual(self.version(self.exported()), expected())

    def test_changed_tracked_files_mark_the_version_dirty_and_untracked_ones_do_not(self):
        git(self.repo, "tag", "v1.1.0")
        (self.repo / "untracked.txt").write_text("x")
        self.assertEqual(self.version(), "1.1.0")
        (self.repo / "file.txt").write_text("changed\n")
        self.assertEqual(self.version(), f"1.1.0+0.g{self.short()}.dirty")
        git(self.repo, "checkout", "file.txt")
        os.utime(self.repo / "file.txt", (1, 1))  # touched, not changed
        self.assertEqual(self.version(), "1.1.0")

    def test_a_copy_without_git_or_its_record_is_unknown(self):
        copy = self.dir / "copy"
        shutil.copytree(self.repo, copy, ignore=shutil.ignore_patterns(".git"))
        self.assertEqual(self.version(copy), "1.1.0+unknown")

    def test_a_tree_inside_another_checkout_does_not_take_its_version(self):
        inner = self.repo / "inner"
        shutil.copytree(self.exported(), inner)
        git(self.repo, "tag", "v1.1.0")
        git(self.repo, "add", "inner")
        git(self.repo, "commit", "-q", "-m", "inner")
        # The checkout around the inner tree is not its repository: the
        # inner tree goes by its own record, from its export.
        self.assertEqual(self.version(inner), f"1.1.0+g{self.short_of_first()}")

    def short_of_first(self):
        return git(self.repo, "rev-list", "--max-parents=0", "HEAD")[:12]

    def test_unchanged_version_leaves_the_files_alone(self):
        self.version()
        header = self.dir / "out" / "mirelune_build_version.h"
        os.utime(header, (1, 1))
        self.version()
        self.assertEqual(header.stat().st_mtime, 1)


class ProgramsPrintTheVersion(unittest.TestCase):
    def test_every_program_prints_its_name_and_the_build_version(self):
        version = Path(ARGS.version_file).read_text().strip()
        self.assertRegex(version, r"^\d+\.\d+\.\d+(\+((\d+\.)?g[0-9a-f]{12}(\.dirty)?|unknown))?$")
        for program in ARGS.programs:
            command = (["wine"] if ARGS.wine else []) + [program, "--version"]
            result = subprocess.run(command, capture_output=True)
            name = Path(program).name.removesuffix(".exe")
            with self.subTest(program=name):
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout.decode().replace("\r\n", "\n"), f"{name} {version}\n")


def main():
    global ARGS
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--source", required=True)
    parser.add_argument("--version-file", required=True)
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("programs", nargs="*")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
