#!/usr/bin/env python3
"""End-to-end tests of hrvpack, the program: its verbs, output and exit codes,
on archives and folders with Japanese names.

    test_hrvpack_cli.py --program PATH --updater PATH [--wine] [unittest options]

--updater is mirelune-update of the same build: `add` must leave an archive
byte for byte as the update's I row leaves it. How both run natively or
under Wine (--wine) is tests/support/program_harness.py's.
"""

import json
import os
import shutil
import struct
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import hrv001  # noqa: E402
import program_harness  # noqa: E402
from program_harness import WINE, program_path, read, snapshot, write  # noqa: E402


def run_program(program, args, cwd=None, env=None):
    return program_harness.run_program(program, args, cwd=cwd, env=env)


def run(*args, cwd=None):
    return run_program(program_harness.PROGRAMS["program"], args, cwd=cwd)


def raw_archive(entries, index_tail=b"", file_tail=b""):
    """An archive from raw records: entries of (stored name, data, overrides),
    laid out as hrv001.build lays them, then the overrides applied."""
    body = bytearray()
    records = []
    position = 24
    for stored, data, fields in entries:
        name_offset = position
        body += stored
        position += len(stored)
        record = [name_offset, len(stored), position, len(data), 0]
        body += data
        position += len(data)
        for key, value in fields.items():
            record[["name_offset", "name_length", "data_offset", "data_size", "word"].index(key)] = value
        records.append(struct.pack("<5I", *record))
    index = b"".join(records) + index_tail
    return hrv001.HEADER.pack(hrv001.MAGIC, b"\0" * 10, position, len(index)) + bytes(body) + index + file_tail


def sjis(text):
    return text.encode("cp932")


class Scratch(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="hrvpack-")
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def path(self, *parts):
        return os.path.join(self.scratch, *parts)


class RoundTrips(Scratch):
    def test_create_list_extract_gives_the_folder_back(self):
        source = self.path("素材")
        files = {
            "readme.txt": b"Mirelune\r\n",
            "bgm/タイトル.ogg": b"OggS" + bytes(range(256)) * 40,
            "立ち絵/主人公.bmp": b"BM hero",
            "立ち絵/Zz.bmp": b"BM zz",
            "empty.dat": b"",
        }
        for name, data in files.items():
            write(os.path.join(source, *name.split("/")), data)
        archive = self.path("素材.hrv")
        created = run("create", program_path(archive), program_path(source))
        self.assertEqual(created.code, 0, created)
        self.assertIn("5 entries", created.out)

        # The stated order: the bytes of the Shift-JIS names, '\' between folders.
        names = sorted(sjis(name.replace("/", "\\")) for name in files)
        expected = hrv001.build([(name, files[name.decode("cp932").replace("\\", "/")]) for name in names])
        self.assertEqual(read(archive), expected)

        listing = json.loads(run("list", "--json", program_path(archive)).out)
        self.assertEqual([(e["name"], e["size"]) for e in listing["entries"]],
                         [(n.decode("cp932"), len(files[n.decode("cp932").replace("\\", "/")])) for n in names])
        self.assertEqual((listing["entry_count"], listing["unreferenced_bytes"], listing["intact"]), (5, 0, True))
        text = run("list", program_path(archive))
        self.assertEqual(text.code, 0, text)
        self.assertIn("bgm\\タイトル.ogg", text.out)
        self.assertIn("5 entries, %d bytes; 0 bytes (0.0%%) referenced by no record" % len(expected), text.out)

        out = self.path("展開")
        extracted = run("extract", program_path(archive), "-o", program_path(out))
        self.assertEqual(extracted.code, 0, extracted)
        self.assertEqual(snapshot(out), files)

        again = run("extract", program_path(archive), "bgm\\タイトル.OGG", "-o", program_path(out))
        self.assertEqual(again.code, 1, again)
        self.assertIn("the file exists (--force overwrites it)", again.err)
        write(os.path.join(out, "bgm", "タイトル.ogg"), b"changed")
        forced = run("extract", program_path(archive), "bgm\\タイトル.OGG", "-o", program_path(out), "--force")
        self.assertEqual(forced.code, 0, forced)
        self.assertIn("Extracted 1 of 1 entry", forced.out)
        self.assertEqual(snapshot(out), files)
        missing = run("extract", program_path(archive), "none.txt", "-o", program_path(out))
        self.assertEqual(missing.code, 1, missing)
        self.assertIn("no entry 'none.txt'", missing.err)

    def test_create_refuses_names_before_writing_anything(self):
        source = self.path("src")
        write(os.path.join(source, "ok.txt"), b"ok")
        write(os.path.join(source, "한국어.txt"), b"no Shift-JIS form")
        archive = self.path("out.hrv")
        result = run("create", program_path(archive), program_path(source))
        self.assertEqual(result.code, 1, result)
        self.assertIn("Shift-JIS cannot hold", result.err)
        self.assertFalse(os.path.exists(archive))
        self.assertEqual(sorted(os.listdir(self.scratch)), ["src"])

        os.remove(os.path.join(source, "한국어.txt"))
        write(archive, b"someone's file")
        exists = run("create", program_path(archive), program_path(source))
        self.assertEqual(exists.code, 1, exists)
        self.assertIn("exists (--force replaces it)", exists.err)
        self.assertEqual(read(archive), b"someone's file")
        forced = run("create", program_path(archive), program_path(source), "--force")
        self.assertEqual(forced.code, 0, forced)
        self.assertEqual(read(archive), hrv001.build([(b"ok.txt", b"ok")]))

    def test_an_archive_replaced_inside_the_folder_it_packs_is_not_an_entry(self):
        source = self.path("src")
        write(os.path.join(source, "ok.txt"), b"ok")
        archive = os.path.join(source, "packed.hrv")
        for extra in ([], ["--force"]):
            result = run("create", program_path(archive), program_path(source), *extra)
            self.assertEqual(result.code, 0, result)
            self.assertEqual(read(archive), hrv001.build([(b"ok.txt", b"ok")]))

    @unittest.skipIf(WINE, "Windows folders cannot hold two names that differ in case alone")
    def test_create_refuses_names_the_lookup_takes_for_one(self):
        source = self.path("src")
        write(os.path.join(source, "Title.bmp"), b"1")
        write(os.path.join(source, "TITLE.BMP"), b"2")
        result = run("create", program_path(self.path("out.hrv")), program_path(source))
        self.assertEqual(result.code, 1, result)
        self.assertIn("takes it for 'TITLE.BMP'", result.err)
        self.assertFalse(os.path.exists(self.path("out.hrv")))


class AddAsTheUpdate(Scratch):
    """hrvpack add against mirelune-update's I row, on copies of one archive."""

    def setUp(self):
        super().setUp()
        self.bundle = self.path("bundle")
        self.install = self.path("install")
        self.original = hrv001.build([(sjis("立ち絵.bmp"), b"BM old"), (b"Title.bmp", b"title"),
                                      (b"same.txt", b"same")])
        write(os.path.join(self.install, "game.hrv"), self.original)
        write(os.path.join(self.bundle, "game.hrv"), self.original)  # the copy hrvpack changes
        self.env = dict(os.environ)
        if not WINE:
            self.env["WINEPREFIX"] = self.path("no-prefix")

    def update(self, source, entry):
        write(os.path.join(self.bundle, "UpDate.lst"), sjis(f"I\tgame.hrv\t{source}\t{entry}\r\n"))
        result = run_program(program_harness.PROGRAMS["updater"], ["--folder", program_path(self.install), "--yes"],
                             cwd=self.bundle, env=self.env)
        self.assertEqual(result.code, 0, result)

    def test_add_redirect_and_unchanged_give_the_updates_bytes(self):
        cases = [
            ("redirect, ASCII letters folded", "new_title.bmp", b"a new title", "TITLE.BMP", "Redirected"),
            ("redirect, Japanese name", "新.bmp", b"BM new", "立ち絵.bmp", "Redirected"),
            ("add", "ボイス.ogg", b"OggS voice", "voice\\ボイス.ogg", "Added"),
            ("unchanged", "same.txt", b"same", "same.txt", "already holds"),
            ("empty content for a new name", "empty.txt", b"", "nothing.txt", "nothing written"),
        ]
        for what, source, data, entry, said in cases:
            with self.subTest(what):
                write(os.path.join(self.bundle, source), data)
                self.update(source, entry)
                result = run("add", "game.hrv", source, "--name", entry, cwd=self.bundle)
                self.assertEqual(result.code, 0, result)
                self.assertIn(said, result.out)
                self.assertEqual(read(os.path.join(self.bundle, "game.hrv")),
                                 read(os.path.join(self.install, "game.hrv")))
        self.assertNotEqual(read(os.path.join(self.install, "game.hrv")), self.original)

    def test_the_entry_name_defaults_to_the_file_as_given(self):
        write(os.path.join(self.bundle, "se", "鐘.wav"), b"RIFF bell")
        self.update("se\\鐘.wav", "se\\鐘.wav")
        result = run("add", "game.hrv", "se/鐘.wav", cwd=self.bundle)
        self.assertEqual(result.code, 0, result)
        self.assertEqual(read(os.path.join(self.bundle, "game.hrv")), read(os.path.join(self.install, "game.hrv")))
        outside = run("add", "game.hrv", program_path(os.path.join(self.bundle, "se", "鐘.wav")), cwd=self.bundle)
        self.assertEqual(outside.code, 2, outside)
        self.assertIn("give one with --name", outside.err)

    def test_add_refuses_what_is_no_archive_and_files_it_cannot_read(self):
        write(self.path("plain.txt"), b"plain text")
        for args, code, said in [
            (["add", program_path(self.path("plain.txt")), "x", "--name", "x"], 2, "not an archive"),
            (["add", "game.hrv", "missing.bin", "--name", "x"], 2, "missing.bin: cannot be read"),
        ]:
            result = run(*args, cwd=self.bundle)
            self.assertEqual(result.code, code, result)
            self.assertIn(said, result.err)
        self.assertEqual(read(self.path("plain.txt")), b"plain text")
        self.assertEqual(read(os.path.join(self.bundle, "game.hrv")), self.original)


class Verify(Scratch):
    def test_each_kind_of_damage_is_named(self):
        a, b = (b"a.txt\0", b"alpha", {}), (sjis("ベータ.txt") + b"\0", b"beta", {})
        sound = raw_archive([a, b])
        cases = [
            ("intact", sound, 0, "intact"),
            ("six bytes", b"HRV001", 1, "shorter than the 24-byte header"),
            ("index past the end", sound[:16] + struct.pack("<II", 10 ** 6, 40) + sound[24:], 1,
             "names an index that runs past the end of the file"),
            ("index over the header", sound[:16] + struct.pack("<II", 8, 40) + sound[24:], 1,
             "names an index that starts inside the header"),
            ("name past the end", raw_archive([a, (b"b\0", b"beta", {"name_offset": 10 ** 6})]), 1,
             "record 1 '': its name runs past the end of the file"),
            ("name without NUL", raw_archive([a, (b"bbb", b"beta", {})]), 1,
             "record 1 'bbb': its name has no NUL within its length"),
            ("name not Shift-JIS", raw_archive([a, (b"\x81\x20\0", b"beta", {})]), 1,
             "its name is no Shift-JIS text"),
            ("data size 0xFFFFFFFF", raw_archive([a, (b"b\0", b"beta", {"data_size": 0xFFFFFFFF})]), 1,
             "record 1 'b': its data run past the end of the file (offset 37, 4294967295 bytes"),
            ("overlapping data", raw_archive([a, (b"b\0", b"beta", {"data_offset": 30, "data_size": 4})]), 1,
             "record 1 'b': its data share bytes with record 0 'a.txt'"),
            ("shadowed", raw_archive([a, (b"A.TXT\0", b"beta", {})]), 0,
             "note: record 1 'A.TXT' is shadowed by record 0 'a.txt'"),
            ("dead bytes", raw_archive([a, b], file_tail=b"x" * 50), 0,
             "50 bytes (%.1f%%) referenced by no record" % (5000 / (len(sound) + 50))),
            ("not an archive", b"MZ\x90\0", 2, "not an archive"),
        ]
        for what, data, code, said in cases:
            with self.subTest(what):
                archive = self.path("検査.hrv")
                write(archive, data)
                result = run("verify", program_path(archive))
                self.assertEqual(result.code, code, result)
                self.assertIn(said, result.out + result.err)
        missing = run("verify", program_path(self.path("none.hrv")))
        self.assertEqual(missing.code, 2, missing)
        self.assertIn("cannot be read", missing.err)

    def test_the_worst_archive_decides_the_exit_code(self):
        write(self.path("ok.hrv"), raw_archive([(b"a\0", b"x", {})]))
        write(self.path("bad.hrv"), b"HRV001")
        write(self.path("none.txt"), b"text")
        self.assertEqual(run("verify", program_path(self.path("ok.hrv"))).code, 0)
        self.assertEqual(run("verify", program_path(self.path("ok.hrv")), program_path(self.path("bad.hrv"))).code, 1)
        both = run("verify", *(program_path(self.path(n)) for n in ("ok.hrv", "bad.hrv", "none.txt")))
        self.assertEqual(both.code, 2, both)
        self.assertIn("ok.hrv: intact", both.out)
        self.assertIn("bad.hrv: damaged", both.out)


class Extract(Scratch):
    def test_names_that_would_leave_the_folder_are_refused_and_the_rest_extracted(self):
        entries = [
            (b"good.txt", b"good"),
            (b"..\\evil.txt", b"climbs"),
            (b"sub\\..\\..\\evil2.txt", b"climbs"),
            (b"\\rooted.txt", b"rooted"),
            (b"/rooted2.txt", b"rooted"),
            (b"C:\\drive.txt", b"drive"),
            (b"\\\\?\\C:\\device.txt", b"device"),
            (b"CON.txt", b"device name"),
            (b"ab:stream", b"stream"),
            (b"x\\a<b", b"forbidden"),
            (b"wild*.txt", b"wildcard"),
            (b"\x81\x20bad", b"no Shift-JIS"),
            (b"GOOD.TXT", b"shadowed"),
            (sjis("フォルダ\\表.txt"), b"0x5C as a second byte"),
        ]
        archive = self.path("hostile.hrv")
        write(archive, hrv001.build(entries))
        out = self.path("out", "inner")
        result = run("extract", program_path(archive), "-o", program_path(out))
        self.assertEqual(result.code, 1, result)
        for name, said in [("'..\\evil.txt'", 'has a ".." component'), ("'\\rooted.txt'", "begins at the root"),
                           ("'/rooted2.txt'", "begins at the root"), ("'C:\\drive.txt'", "names a drive"),
                           ("device.txt'", "is a UNC or device path"), ("'CON.txt'", "names a device"),
                           ("'ab:stream'", "holds a character that Windows does not allow in file names"),
                           ("'x\\a<b'", "holds a character that Windows"), ("'wild*.txt'", "holds a wildcard"),
                           ("evil2.txt'", 'has a ".." component')]:
            self.assertIn(name + ": refused, the name " + said, result.err)
        self.assertIn("skipped record 12 'GOOD.TXT', shadowed by record 0 'good.txt'", result.err)
        # A byte that is no character shows as U+FFFD (as '?' in code page 932).
        self.assertRegex(result.err, "record 11 '[\ufffd?] bad': refused, damaged: its name is no Shift-JIS text")
        self.assertEqual(snapshot(self.path("out")), {"inner/good.txt": b"good", "inner/フォルダ/表.txt": b"0x5C as a second byte"})
        self.assertEqual(sorted(os.listdir(self.scratch)), ["hostile.hrv", "out"])

    def test_nothing_is_written_through_a_link_planted_in_the_folder(self):
        outside = self.path("outside")
        write(os.path.join(outside, "victim.txt"), b"outside")
        out = self.path("out")
        os.makedirs(os.path.join(out, "real"))
        os.symlink(outside, os.path.join(out, "link"))
        os.symlink(outside, os.path.join(out, "real", "deeper"))
        os.symlink(os.path.join(outside, "victim.txt"), os.path.join(out, "victim.txt"))
        archive = self.path("links.hrv")
        write(archive, hrv001.build([(b"link\\x.txt", b"through a folder link"),
                                     (b"real\\deeper\\new\\y.txt", b"through a deeper link"),
                                     (b"victim.txt", b"over a file link"),
                                     (sjis("良い\\z.txt"), b"good")]))
        for extra in ([], ["--force"]):
            result = run("extract", program_path(archive), "-o", program_path(out), *extra)
            self.assertEqual(result.code, 1, result)
            for record, at in [("record 0 'link\\x.txt'", "link"), ("record 1 'real\\deeper\\new\\y.txt'", "real\\deeper"),
                               ("record 2 'victim.txt'", "victim.txt")]:
                self.assertIn("%s: refused, '%s' in %s is a link" % (record, at, program_path(out)), result.err)
            self.assertIn("Extracted 1 of 4 entries", result.out)
            self.assertEqual(snapshot(outside), {"victim.txt": b"outside"})
        self.assertEqual(read(os.path.join(out, "良い", "z.txt")), b"good")
        self.assertEqual(sorted(os.listdir(os.path.join(out, "real"))), ["deeper"])

    def test_an_entry_that_cannot_be_written_leaves_no_folders(self):
        deep = b"\\".join([b"d"] * 40) + b"\\" + b"n" * 300
        archive = self.path("deep.hrv")
        write(archive, hrv001.build([(deep, b"too long a name"), (b"kept\\ok.txt", b"ok")]))
        out = self.path("out")
        result = run("extract", program_path(archive), "-o", program_path(out))
        self.assertEqual(result.code, 1, result)
        self.assertIn("cannot be written", result.err)
        self.assertEqual(sorted(os.listdir(out)), ["kept"])

    def test_damaged_records_are_refused(self):
        archive = self.path("damaged.hrv")
        write(archive, raw_archive([(b"a\0", b"alpha", {}), (b"b\0", b"beta", {"data_size": 0xFFFFFF})]))
        out = self.path("out")
        result = run("extract", program_path(archive), "-o", program_path(out))
        self.assertEqual(result.code, 1, result)
        self.assertIn("record 1 'b': refused, damaged: its data run past the end", result.err)
        self.assertEqual(snapshot(out), {"a": b"alpha"})


class HostileNamesAndFiles(Scratch):
    def test_names_that_windows_would_make_meet_are_refused_by_extract(self):
        archive = self.path("meet.hrv")
        write(archive, hrv001.build([(b"a.txt", b"first"), (b"a.txt.", b"dot"), (b"a.txt ", b"blank"),
                                     (b"dir.\\x.txt", b"folder with a dot"), (b"tab\tname", b"tab"),
                                     (b"con.TXT", b"device")]))
        out = self.path("out")
        result = run("extract", program_path(archive), "-o", program_path(out), "--force")
        self.assertEqual(result.code, 1, result)
        for name in ("'a.txt.'", "'a.txt '", "'dir.\\x.txt'"):
            self.assertIn(name + ": refused, the name ends a file or folder name in a dot or a blank", result.err)
        self.assertIn("'tab\\x09name': refused, the name holds a character that Windows does not allow", result.err)
        self.assertIn("'con.TXT': refused, the name names a device", result.err)
        self.assertEqual(snapshot(out), {"a.txt": b"first"})

    @unittest.skipIf(WINE, "a Windows folder cannot hold these names")
    def test_create_refuses_what_extract_would_refuse(self):
        source = self.path("src")
        for name in ("ok.txt", "dot.", "blank ", "a:b", "CON.txt", "tab\tname"):
            write(os.path.join(source, name), b"x")
        archive = self.path("out.hrv")
        result = run("create", program_path(archive), program_path(source))
        self.assertEqual(result.code, 1, result)
        for name in ("'dot.'", "'blank '", "'a:b'", "'CON.txt'", "'tab\\x09name'"):
            self.assertIn("refused " + name + ": the name ", result.err)
        self.assertFalse(os.path.exists(archive))

    def test_control_characters_in_names_are_escaped_in_text(self):
        archive = self.path("escapes.hrv")
        write(archive, hrv001.build([(b"red\x1b[31m.txt", b"x"), (b"two\nlines.txt", b"y")]))
        text = run("list", program_path(archive))
        self.assertEqual(text.code, 0, text)
        self.assertNotIn("\x1b", text.out)
        self.assertIn("red\\x1B[31m.txt", text.out)
        self.assertIn("two\\x0Alines.txt", text.out)
        self.assertEqual(len(text.out.splitlines()), 4)
        listing = json.loads(run("list", "--json", program_path(archive)).out)
        self.assertEqual([e["name"] for e in listing["entries"]], ["red\x1b[31m.txt", "two\nlines.txt"])
        extracted = run("extract", program_path(archive), "-o", program_path(self.path("out")))
        self.assertNotIn("\x1b", extracted.err)
        self.assertIn("red\\x1B[31m.txt", extracted.err)

    def test_what_is_no_file_is_refused_with_a_reason(self):
        folder = self.path("folder.hrv")
        os.makedirs(folder)
        write(self.path("good.hrv"), hrv001.build([(b"a", b"alpha")]))
        write(self.path("file"), b"a file")
        cases = [
            (["list", program_path(folder)], "is a folder, not a file"),
            (["verify", program_path(folder)], "is a folder, not a file"),
            (["compact", program_path(folder)], "is a folder, not a file"),
            (["extract", program_path(folder), "-o", program_path(self.path("o"))], "is a folder, not a file"),
            (["add", program_path(self.path("good.hrv")), program_path(folder), "--name", "x"], "is a folder, not a file"),
            (["extract", program_path(self.path("good.hrv")), "-o", program_path(self.path("file"))],
             "is not a folder; -o names the folder"),
        ]
        for args, said in cases:
            with self.subTest(args[0]):
                result = run(*args)
                self.assertEqual(result.code, 2, result)
                self.assertIn(said, result.err)
                self.assertEqual(result.err.count("hrvpack:"), 1, result)

    @unittest.skipIf(WINE, "pipes are a POSIX file system's")
    def test_pipes_are_refused_without_waiting(self):
        pipe = self.path("pipe.hrv")
        os.mkfifo(pipe)
        write(self.path("good.hrv"), hrv001.build([(b"a", b"alpha")]))
        for args in (["list", pipe], ["verify", pipe], ["compact", pipe], ["extract", pipe, "-o", self.path("o")],
                     ["add", pipe, self.path("good.hrv"), "--name", "x"],
                     ["add", self.path("good.hrv"), pipe, "--name", "x"]):
            with self.subTest(args[0]):
                result = run(*args)
                self.assertEqual(result.code, 2, result)
                self.assertIn("is not a regular file (a pipe, a socket or a device)", result.err)

    def test_messages_say_what_is_wrong(self):
        damaged = self.path("damaged.hrv")
        write(damaged, raw_archive([(b"a\0", b"alpha", {}), (b"b\0", b"beta", {"data_size": 0xFFFFFF})]))
        verify = run("verify", program_path(damaged))
        self.assertEqual(verify.code, 1, verify)
        self.assertIn("damaged: 1 of 2 records are unsound", verify.err)
        header = self.path("header.hrv")
        write(header, b"HRV001" + b"\0" * 10 + struct.pack("<II", 10 ** 6, 40))
        listed = run("list", program_path(header))
        self.assertEqual(listed.code, 1, listed)
        self.assertIn("no entries: the header names an index that runs past the end of the file", listed.out)
        self.assertNotIn("referenced by no record", listed.out)
        write(self.path("good.hrv"), hrv001.build([(b"a", b"alpha")]))
        into = program_path(self.path("missing", "small.hrv"))
        compacted = run("compact", program_path(self.path("good.hrv")), "-o", into)
        self.assertEqual(compacted.code, 1, compacted)
        self.assertIn(into + " was not written: its folder does not exist", compacted.err)
        self.assertNotIn("as it was", compacted.err)

    def test_add_drops_a_leading_dot_folder_from_the_default_name(self):
        write(self.path("game.hrv"), hrv001.build([(b"hi.txt", b"old")]))
        write(self.path("hi.txt"), b"hello")
        result = run("add", "game.hrv", "./hi.txt", cwd=self.scratch)
        self.assertEqual(result.code, 0, result)
        self.assertIn("Redirected 'hi.txt'", result.out)
        self.assertEqual([(e.name, e.data) for e in hrv001.read(read(self.path("game.hrv")))],
                         [(b"hi.txt", b"hello")])

    def test_links_out_of_the_folder_are_refused_by_create_unless_followed(self):
        outside = self.path("outside")
        write(os.path.join(outside, "secret.txt"), b"not for the archive")
        source = self.path("src")
        write(os.path.join(source, "ok.txt"), b"ok")
        write(os.path.join(source, "inner", "shared.txt"), b"shared")
        os.symlink(os.path.join(outside, "secret.txt"), os.path.join(source, "leak.txt"))
        os.symlink(outside, os.path.join(source, "elsewhere"))
        os.symlink(os.path.join(source, "inner", "shared.txt"), os.path.join(source, "same.txt"))
        archive = self.path("out.hrv")
        if WINE and run("create", program_path(archive), program_path(source)).code == 0:
            self.skipTest("this Wine shows no links to a Windows program")
        result = run("create", program_path(archive), program_path(source))
        self.assertEqual(result.code, 1, result)
        for name in ("leak.txt", "elsewhere"):
            self.assertIn(name + ": refused: a link to a file or folder outside the folder", result.err)
        self.assertFalse(os.path.exists(archive))
        followed = run("create", program_path(archive), program_path(source), "--follow-outside-links")
        self.assertEqual(followed.code, 0, followed)
        self.assertEqual(sorted(e.name for e in hrv001.read(read(archive))),
                         [b"elsewhere\\secret.txt", b"inner\\shared.txt", b"leak.txt", b"ok.txt", b"same.txt"])


class Compact(Scratch):
    def test_compact_keeps_every_lookup_and_removes_dead_bytes(self):
        archive = self.path("データ.hrv")
        write(archive, hrv001.build([(sjis("立ち絵.bmp"), b"old" * 100), (b"title.bmp", b"title")], b"RESERVED!!"))
        write(self.path("新.bmp"), b"new picture")
        write(self.path("voice.ogg"), b"OggS")
        for source, name in [("新.bmp", "立ち絵.bmp"), ("voice.ogg", "voice.ogg")]:
            added = run("add", program_path(archive), program_path(self.path(source)), "--name", name)
            self.assertEqual(added.code, 0, added)
        before = hrv001.read(read(archive))
        listing = json.loads(run("list", "--json", program_path(archive)).out)
        dead = listing["unreferenced_bytes"]
        self.assertEqual(dead, 300 + 2 * 20)

        out = self.path("small.hrv")
        to_out = run("compact", program_path(archive), "-o", program_path(out))
        self.assertEqual(to_out.code, 0, to_out)
        self.assertEqual(os.path.getsize(out), os.path.getsize(archive) - dead)
        in_place = run("compact", program_path(archive))
        self.assertEqual(in_place.code, 0, in_place)
        self.assertIn(", %d bytes (" % dead, in_place.out)
        self.assertEqual(read(archive), read(out))
        self.assertEqual(hrv001.read(read(archive)), before)
        self.assertEqual(read(archive)[6:16], b"RESERVED!!")
        verify = run("verify", program_path(archive))
        self.assertEqual(verify.code, 0, verify)
        self.assertIn("0 bytes (0.0%) referenced by no record", verify.out)
        self.assertEqual(sorted(os.listdir(self.scratch)), sorted(["データ.hrv", "small.hrv", "新.bmp", "voice.ogg"]))

        exists = run("compact", program_path(archive), "-o", program_path(out))
        self.assertEqual(exists.code, 1, exists)
        self.assertIn("exists", exists.err)

    def test_the_compacted_archive_keeps_its_access(self):
        dead = hrv001.build([(b"a.txt", b"alpha")]) + b"dead bytes"
        # Under Wine the program sees the read-only attribute, not the mode.
        cases = [("read-only", 0o444)] if WINE else [("private", 0o600), ("read-only", 0o444)]
        for what, mode in cases:
            with self.subTest(what):
                archive = self.path(what + ".hrv")
                write(archive, dead)
                os.chmod(archive, mode)
                result = run("compact", program_path(archive))
                self.assertEqual([n for n in os.listdir(self.scratch) if ".hrvpack-" in n], [])
                if WINE and mode == 0o444 and result.code == 1:
                    # Windows replaces no read-only file: refused, untouched.
                    self.assertEqual(read(archive), dead)
                    continue
                self.assertEqual(result.code, 0, result)
                self.assertEqual(os.stat(archive).st_mode & 0o777 & ~0o111, mode, what)
        if not WINE and os.geteuid() == 0:
            archive = self.path("theirs.hrv")
            write(archive, dead)
            os.chmod(archive, 0o600)
            os.chown(archive, 4321, 4322)
            result = run("compact", program_path(archive))
            self.assertEqual(result.code, 0, result)
            info = os.stat(archive)
            self.assertEqual((info.st_uid, info.st_gid, info.st_mode & 0o777), (4321, 4322, 0o600))

    def test_a_temporary_file_left_by_a_killed_compaction_is_removed_by_the_next(self):
        archive = self.path("game.hrv")
        write(archive, hrv001.build([(b"a.txt", b"alpha")]))
        write(archive + ".hrvpack-0.tmp", b"x" * 4096)
        write(archive + ".hrvpack-1.tmp", b"y" * 4096)
        result = run("compact", program_path(archive))
        self.assertEqual(result.code, 0, result)
        self.assertEqual(sorted(os.listdir(self.scratch)), ["game.hrv"])

    def test_a_damaged_archive_is_refused_untouched(self):
        archive = self.path("damaged.hrv")
        data = raw_archive([(b"a\0", b"alpha", {}), (b"b\0", b"beta", {"data_offset": 27})], file_tail=b"dead")
        write(archive, data)
        result = run("compact", program_path(archive))
        self.assertEqual(result.code, 1, result)
        self.assertIn("record 1 'b': its data share bytes with record 0 'a'", result.err)
        self.assertIn("not compacted; it is as it was", result.err)
        self.assertEqual(read(archive), data)
        self.assertEqual(os.listdir(self.scratch), ["damaged.hrv"])


class Recover(Scratch):
    """recover on archives that a run cut off by a power cut left behind:
    the header's rewrite reached the disk, some or all of what it names did
    not."""

    def setUp(self):
        super().setUp()
        self.archive = self.path("ゲーム.hrv")
        write(self.archive, hrv001.build([(sjis("立ち絵.bmp"), b"BM old"), (b"title.bmp", b"title"),
                                           (b"se\\ok.wav", b"ok sound")]))
        self.states = []

    def add(self, name, data):
        source = self.path("source.bin")
        write(source, data)
        result = run("add", program_path(self.archive), program_path(source), "--name", name)
        self.assertEqual(result.code, 0, result)
        self.states.append(read(self.archive))

    @staticmethod
    def with_index_of(data, other):
        return data[:16] + other[16:24] + data[24:]

    def test_a_cut_off_addition_goes_back_to_the_index_before_it(self):
        self.add("voice.ogg", b"OggS voice")
        self.add("title.bmp", b"a new title")
        self.add("event.bmp", b"BM event" * 50)
        before, after = self.states[1], self.states[2]
        for what, damaged in [
            ("nothing appended arrived", self.with_index_of(before, after)),
            ("the appended bytes are zeros", self.with_index_of(before, after) + bytes(len(after) - len(before))),
        ]:
            with self.subTest(what):
                write(self.archive, damaged)
                verify = run("verify", program_path(self.archive))
                self.assertEqual(verify.code, 1, verify)
                self.assertIn("'hrvpack recover " + program_path(self.archive) + "' makes the newest earlier index",
                              verify.out)

                result = run("recover", program_path(self.archive))
                self.assertEqual(result.code, 0, result)
                self.assertIn(": damaged: the header names an index that runs past the end of the file"
                              if what.startswith("nothing") else ": damaged: the index the header names has 5 unsound of 5",
                              result.out)
                self.assertIn("made the index at offset %d (4 records, 80 bytes) current in place of the one at "
                              "offset %d (5 records, 100 bytes)" % (struct.unpack_from("<I", before, 16)[0],
                                                                   struct.unpack_from("<I", after, 16)[0]), result.out)
                self.assertIn("none of the 5 records the header named can be read", result.out)
                self.assertIn("4 entries; 0 entries go back to earlier content, 0 are gone", result.out)
                self.assertEqual(read(self.archive), before + damaged[len(before):])
                self.assertEqual(run("verify", program_path(self.archive)).code, 0)
                again = run("recover", program_path(self.archive))
                self.assertEqual((again.code, again.out.strip()), (0, program_path(self.archive) +
                                                                    ": intact; nothing to recover"), again)

    def test_the_entries_that_change_are_listed_and_dry_run_writes_nothing(self):
        self.add("voice.ogg", b"OggS voice")
        self.add("title.bmp", b"a new title")
        replaced = self.states[-1]
        self.add("ボイス2.ogg", b"OggS voice 2")
        self.add("立ち絵.bmp", b"BM a new picture")
        # The record was rewritten in place; the content it points at never arrived.
        damaged = self.states[-1][:len(self.states[-2])]
        write(self.archive, damaged)
        dry = run("recover", "--dry-run", program_path(self.archive))
        self.assertEqual(dry.code, 0, dry)
        self.assertIn("damaged: the index the header names has 1 unsound of 5 records", dry.out)
        self.assertIn("would make the index at offset", dry.out)
        self.assertIn("back to earlier content: '立ち絵.bmp' (6 bytes at offset 35", dry.out)
        self.assertIn("gone: 'ボイス2.ogg' (record 4 of the damaged index)", dry.out)
        self.assertIn("nothing written (--dry-run)", dry.out)
        self.assertEqual(read(self.archive), damaged)

        result = run("recover", program_path(self.archive))
        self.assertEqual(result.code, 0, result)
        self.assertIn("1 entry goes back to earlier content, 1 is gone; running the update again", result.out)
        self.assertEqual(hrv001.read(read(self.archive)), hrv001.read(replaced))

    def test_nothing_is_written_when_no_earlier_index_verifies(self):
        only = raw_archive([(b"a\0", b"alpha", {}), (b"b\0", b"beta", {})])
        for what, data, code, said in [
            ("the only index is gone", only[:-20], 1, "no earlier index in it verifies"),
            ("a six-byte file", b"HRV001", 1, "no earlier index in it verifies"),
            ("not an archive", b"MZ" + only[2:], 2, "not an archive"),
        ]:
            with self.subTest(what):
                write(self.archive, data)
                result = run("recover", program_path(self.archive))
                self.assertEqual(result.code, code, result)
                self.assertIn(said, result.err)
                self.assertEqual(read(self.archive), data)
        missing = run("recover", program_path(self.path("none.hrv")))
        self.assertEqual(missing.code, 2, missing)
        self.assertEqual(sorted(os.listdir(self.scratch)), ["ゲーム.hrv"])


class CommandLine(Scratch):
    def test_usage_errors_help_and_version(self):
        for args in ([], ["frobnicate"], ["list"], ["extract", "x.hrv"], ["verify"], ["list", "x", "--bogus"]):
            result = run(*args)
            self.assertEqual(result.code, 2, (args, result))
        self.assertRegex(run("--version").out, r"^hrvpack \d+\.\d+\.\d+")
        for verb in ("list", "extract", "create", "add", "verify", "compact", "recover"):
            result = run(verb, "--help")
            self.assertEqual(result.code, 0, result)
            self.assertIn("Usage:", result.out)
        self.assertIn("byte order of their Shift-JIS names", run("create", "--help").out)


if __name__ == "__main__":
    program_harness.main(programs=("program", "updater"))
