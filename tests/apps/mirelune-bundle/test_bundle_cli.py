#!/usr/bin/env python3
"""End-to-end tests of mirelune-bundle, the program: its verbs, options, output
and exit codes, on folders with Japanese names.

    test_bundle_cli.py --program PATH [--wine] [unittest options]

How the program runs natively or under Wine (--wine) is
tests/support/program_harness.py's.
"""

import json
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import hrv001  # noqa: E402
import program_harness  # noqa: E402
from program_harness import program_path, write  # noqa: E402

UP_TO_DATE = "全データが最新でしたので更新処理は行いませんでした"


def run(*args):
    return program_harness.run_program(program_harness.PROGRAMS["program"], args)


class BundleProgram(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="mirelune-bundle-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        # Folder names in Japanese: the command line carries them as UTF-8
        # (natively) or wide (Windows), the host as Shift-JIS.
        self.old = os.path.join(self.scratch, "旧版")
        self.new = os.path.join(self.scratch, "新版")
        self.out = os.path.join(self.scratch, "更新バンドル")
        shutil.copytree(os.path.join(ROOT, "examples", "install"), self.old)
        shutil.copytree(self.old, self.new)
        write(os.path.join(self.new, "readme.txt"), b"Mirelune 1.2\r\n")
        write(os.path.join(self.new, "docs", "更新履歴.txt"), "1.2: 新しい章\r\n".encode("cp932"))
        graphic = os.path.join(self.new, "data", "graphic.hrv")
        with open(graphic, "rb") as file:
            entries = hrv001.read(file.read())
        entries.append(hrv001.Entry("立ち絵.bmp".encode("cp932"), b"BM new"))
        write(graphic, hrv001.build(entries))

    def make(self, *extra, out=None):
        return run("make", program_path(self.old), program_path(self.new), program_path(out or self.out), *extra)

    def test_make_proves_the_bundle_and_lint_reads_it_clean(self):
        result = self.make()
        self.assertEqual(result.code, 0, result)
        self.assertIn("Rows: 1 C (new files), 1 R (changed files), 1 I (1 added, 0 changed entries)", result.out)
        self.assertIn("Proof: passed", result.out)
        self.assertIn(UP_TO_DATE, result.out)
        with open(os.path.join(self.out, "UpDate.lst"), "rb") as file:
            rows = [line for line in file.read().split(b"\r\n") if line and not line.startswith(b"#")]
        self.assertEqual(rows, [b"P\tupdate.hrv", "C\tdocs\\更新履歴.txt".encode("cp932"), b"R\treadme.txt",
                                "I\tdata\\graphic.hrv\tdata\\graphic.hrv\\立ち絵.bmp\t立ち絵.bmp".encode("cp932")])
        self.assertEqual(sorted(os.listdir(self.scratch)), sorted(["旧版", "新版", "更新バンドル"]))

        lint = run("lint", program_path(self.out))
        self.assertEqual(lint.code, 0, lint)
        self.assertIn("6 lines, 4 rows: 0 errors, 0 warnings", lint.out)
        report = json.loads(run("lint", "--json", program_path(self.out)).out)
        self.assertEqual((report["rows"], report["errors"], report["findings"]), (4, 0, []))

        again = self.make()
        self.assertEqual(again.code, 2, again)
        self.assertIn("already exists", again.err)

    def test_loose_files_and_the_updater(self):
        updater = os.path.join(self.scratch, "updater.exe")
        write(updater, b"MZ")
        result = self.make("--loose", "--updater", program_path(updater))
        self.assertEqual(result.code, 0, result)
        self.assertTrue(os.path.exists(os.path.join(self.out, "docs", "更新履歴.txt")))
        self.assertTrue(os.path.exists(os.path.join(self.out, "data", "graphic.hrv", "立ち絵.bmp")))
        with open(os.path.join(self.out, "updater.exe"), "rb") as file:
            self.assertEqual(file.read(), b"MZ")

    def test_refusals_name_the_file_and_write_nothing(self):
        os.remove(os.path.join(self.new, "data", "bgm.dat"))
        result = self.make()
        self.assertEqual(result.code, 1, result)
        self.assertIn("refused [deleted]: data\\bgm.dat", result.err)
        self.assertIn("--ignore-deletions accepts it", result.err)
        self.assertFalse(os.path.exists(self.out))
        self.assertEqual(sorted(os.listdir(self.scratch)), sorted(["旧版", "新版"]))
        accepted = self.make("--ignore-deletions")
        self.assertEqual(accepted.code, 0, accepted)
        self.assertIn("accepted (--ignore-deletions): data\\bgm.dat", accepted.out)

    def test_an_empty_bundle_is_refused(self):
        result = run("make", program_path(self.old), program_path(self.old), program_path(self.out))
        self.assertEqual(result.code, 1, result)
        self.assertIn("hold the same files", result.err)

    def test_lint_reports_by_line(self):
        bundle = os.path.join(self.scratch, "手書き")
        write(os.path.join(bundle, "UpDate.lst"), "c\tconfig.ini\r\nC\t..\\外.txt\r\nR\r\nN\r\n".encode("cp932"))
        result = run("lint", program_path(bundle))
        self.assertEqual(result.code, 1, result)
        self.assertIn("UpDate.lst:1: warning: 'c' is not a command letter", result.out)
        self.assertIn("UpDate.lst:2: error: the path '..\\外.txt' has a", result.out)
        self.assertIn("UpDate.lst:3: error: the 'R' row needs a path", result.out)
        self.assertIn("UpDate.lst:4: warning:", result.out)
        self.assertIn("4 lines, 2 rows: 2 errors, 2 warnings", result.out)
        missing = run("lint", program_path(self.scratch))
        self.assertEqual(missing.code, 2, missing)
        self.assertIn("no readable UpDate.lst", missing.err)

    def test_set_up_mistakes_are_caught_before_any_work(self):
        os.symlink(os.path.join(self.scratch, "nowhere"), self.out)
        dangling = self.make()
        self.assertEqual(dangling.code, 2, dangling)
        self.assertIn("already exists", dangling.err)
        os.remove(self.out)
        nested = run("make", program_path(self.old), program_path(os.path.join(self.old, "data")),
                     program_path(self.out))
        self.assertEqual(nested.code, 2, nested)
        self.assertIn("lies inside OLD", nested.err)
        packed = self.make("--pack", "patch/v2.hrv")
        self.assertEqual(packed.code, 0, packed)
        with open(os.path.join(self.out, "UpDate.lst"), "rb") as file:
            self.assertIn(b"\r\nP\tpatch\\v2.hrv\r\n", file.read())
        self.assertTrue(os.path.exists(os.path.join(self.out, "patch", "v2.hrv")))

    def test_links_out_of_new_are_refused_unless_followed(self):
        outside = os.path.join(self.scratch, "elsewhere")
        write(os.path.join(outside, "extra.txt"), b"from elsewhere")
        os.symlink(os.path.join(outside, "extra.txt"), os.path.join(self.new, "extra.txt"))
        result = self.make()
        if program_harness.WINE and result.code == 0:
            self.skipTest("this Wine shows no links to a Windows program")
        self.assertEqual(result.code, 1, result)
        self.assertIn("refused [outside-link]: extra.txt", result.err)
        self.assertIn("--follow-outside-links accepts it", result.err)
        self.assertFalse(os.path.exists(self.out))
        followed = self.make("--follow-outside-links")
        self.assertEqual(followed.code, 0, followed)
        if not program_harness.WINE:  # Wine shows a link to a file as a file: followed, it is not told apart
            self.assertIn("accepted (--follow-outside-links): extra.txt", followed.out)

    def test_usage(self):
        self.assertEqual(run("--help").code, 0)
        help_text = run("make", "--help")
        self.assertEqual(help_text.code, 0)
        for option in ("--pack", "--loose", "--updater", "--no-proof", "--ignore-deletions", "--replace-whole",
                       "--skip-unlistable-names", "--skip-unencodable-names", "--skip-long-paths",
                       "--skip-new-folders", "--accept-folded-names", "--skip-empty-entries",
                       "--follow-outside-links"):
            self.assertIn(option, help_text.out)
        self.assertEqual(run().code, 2)
        self.assertEqual(run("make", "a").code, 2)
        self.assertEqual(run("lint", "x", "--bogus").code, 2)
        self.assertEqual(run("make", "a", "b", "c", "--pack", "p.hrv", "--loose").code, 2)
        self.assertTrue(run("--version").out.startswith("mirelune-bundle "))


if __name__ == "__main__":
    program_harness.main()
