#!/usr/bin/env python3
"""End-to-end tests of mirelune-update, the terminal front end.

    test_cli.py --program PATH [--wine] [unittest options]

Each test builds an install folder and a bundle in a scratch folder (most
start from the sample in examples/), runs the program on them and looks at
the exit code, the output, the events file and the files. How the program
runs natively or under Wine (--wine) is tests/support/program_harness.py's.

Ctrl-C: natively the test sends SIGINT. Under Wine a console program only
gets its console control event when it runs on a terminal, so those tests
run it on a pseudo-terminal and signal its process group; with redirected
standard input and output Wine simply ends the process on SIGINT.
"""

import filecmp
import json
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import hrv001  # noqa: E402
import make_sample  # noqa: E402
import program_harness  # noqa: E402
from program_harness import WINE, output_encoding, program_path, snapshot  # noqa: E402

RUN_CONFIRM = "ファイルを更新します。よろしいですか？"
STOP_CONFIRM = "アップデートを中止してよろしいですか？\n（一部のみアップデートされた状態だと不具合が出る可能性があります）"
STOP_CAPTION = "アップデート処理の中止"
FINISHED_CAPTION = "アップデート終了"
FINISHED_CHANGED = "ファイル更新処理が終了しました"
FINISHED_UP_TO_DATE = "全データが最新でしたので更新処理は行いませんでした"
ABORT_CAPTION = "アップデート中止"
ABORT_LIST = "更新ファイルリストが正常に取得出来ませんでした。更新処理を中止します。"
ABORT_SOURCE = "更新用ファイルが見つかりませんでした。更新処理を中止します。"
ABORT_DESTINATION = "更新先ファイルが見つかりませんでした。更新処理を中止します。"
ABORT_DAMAGED = "更新先ファイルが壊れている可能性がありますので、更新処理を中止しました。"
ABORT_USER_STOP = "ユーザーにより更新処理を中止しました。"
ABORT_WRITE = "ファイルの更新が出来ませんでした。更新処理を中止します。"

EXIT_COMPLETED, EXIT_ABORTED, EXIT_SETUP = 0, 1, 2
ESCAPES = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


def command(args):
    return program_harness.command(program_harness.PROGRAMS["program"], args)


def run(args, cwd, stdin=b"", env=None, timeout=120):
    return program_harness.run_program(program_harness.PROGRAMS["program"], args, cwd=cwd, stdin=stdin, env=env,
                                       timeout=timeout)


def read_events(path):
    with open(path, encoding="utf-8") as file:
        return [json.loads(line) for line in file if line.strip()]


def positions_so_far(path):
    """The positions written so far by a program still running: a missing
    file or a line not yet complete counts as nothing yet."""
    try:
        with open(path, encoding="utf-8") as file:
            text = file.read()
    except FileNotFoundError:
        return []
    complete = text[:text.rfind("\n") + 1]
    return positions([json.loads(line) for line in complete.splitlines() if line.strip()])


def boxes(events):
    return [e for e in events if e["event"] == "box"]


def positions(events):
    return [e["position"] for e in events if e["event"] == "progress"]


def expected_positions(rows: int, passes: int = 4, final: bool = True):
    """The bar's positions for a list of `rows` rows: the initial 0, one per
    row of each pass, and 4000 at the end of a completed run."""
    result = [0]
    for base in range(0, passes * 1000, 1000):
        result += [base + int((1000.0 / rows) * i) for i in range(rows)]
    return result + ([4000] if final else [])


class Interactive:
    """The program running with answers typed while it runs.

    Natively standard input is a pipe (answers are read one a line) and
    Ctrl-C is SIGINT to the process. With pty=True the program runs on a
    pseudo-terminal and Ctrl-C is SIGINT to its process group."""

    def __init__(self, args, cwd, env=None, use_pty=False):
        self.use_pty = use_pty
        self.buffer = b""
        self.lock = threading.Lock()
        if use_pty:
            master, slave = pty.openpty()
            self.master = master
            self.process = subprocess.Popen(command(args), cwd=cwd, env=env, stdin=slave, stdout=slave,
                                            stderr=slave, start_new_session=True)
            os.close(slave)
        else:
            self.process = subprocess.Popen(command(args), cwd=cwd, env=env, stdin=subprocess.PIPE,
                                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 4096) if self.use_pty else self.process.stdout.read1(4096)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.buffer += chunk

    def text(self):
        with self.lock:
            raw = self.buffer
        return ESCAPES.sub("", raw.decode(output_encoding(self.use_pty), "replace"))

    def wait_for(self, text, count=1, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.text().count(text) >= count:
                return
            if self.process.poll() is not None:
                time.sleep(0.2)
                if self.text().count(text) >= count:
                    return
                raise AssertionError(f"ended before {text!r} appeared:\n{self.text()}")
            time.sleep(0.05)
        raise AssertionError(f"{text!r} did not appear:\n{self.text()}")

    def answer(self, line):
        if self.use_pty:
            self._wait_for_raw_mode()
            os.write(self.master, line.encode() + b"\r")
        else:
            self.process.stdin.write(line.encode() + b"\n")
            self.process.stdin.flush()

    def _wait_for_raw_mode(self, timeout=10):
        # Wine's console takes the terminal out of line mode only when the
        # program reads. A line typed before that goes through the terminal's
        # own line discipline, which turns its CR into an LF that the console
        # does not take as Enter, and the answer never arrives. Wait for the
        # read, as a person waits for the prompt.
        deadline = time.time() + timeout
        while termios.tcgetattr(self.master)[3] & termios.ICANON and time.time() < deadline:
            time.sleep(0.02)

    def interrupt(self):
        if self.use_pty:
            os.killpg(self.process.pid, signal.SIGINT)
        else:
            self.process.send_signal(signal.SIGINT)

    def finish(self, timeout=60):
        if not self.use_pty:
            self.process.stdin.close()
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            # Not left running: end it, and say what it had shown.
            self.process.kill()
            self.process.wait()
            raise AssertionError(f"still running after {timeout} s:\n{self.text()}")
        self.reader.join(timeout=5)
        if self.use_pty:
            os.close(self.master)
        else:
            self.process.stdout.close()
        return code


class Scratch(unittest.TestCase):
    """A scratch folder with the sample copied in: install/ and bundle/."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="mirelune-cli-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.install = os.path.join(self.root, "install")
        self.bundle = os.path.join(self.root, "bundle")
        self.events = os.path.join(self.root, "events.jsonl")
        make_sample.write(self.root)
        self.env = dict(os.environ)
        if not WINE:
            # No Wine prefix unless a test makes one.
            self.env["WINEPREFIX"] = os.path.join(self.root, "no-prefix")

    def folder_args(self, folder=None):
        return ["--folder", program_path(folder or self.install)]

    def run_program(self, args, stdin=b"", cwd=None):
        return run(args, cwd or self.bundle, stdin=stdin, env=self.env)

    def write_list(self, text):
        with open(os.path.join(self.bundle, "UpDate.lst"), "wb") as file:
            file.write(text.replace("\n", "\r\n").encode("cp932"))

    def write_file(self, relative, content):
        path = os.path.join(self.root, *relative.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.write(content)

    def read_file(self, relative):
        with open(os.path.join(self.root, *relative.split("/")), "rb") as file:
            return file.read()


class SampleRunTest(Scratch):
    def test_updates_every_kind_of_row_and_reports_every_box_and_position(self):
        before = snapshot(self.install)
        result = self.run_program(self.folder_args() + ["--yes", "--events", program_path(self.events)])
        self.assertEqual(result.code, EXIT_COMPLETED, result)
        self.assertIn(RUN_CONFIRM, result.out)
        self.assertIn(f"[{FINISHED_CAPTION}] {FINISHED_CHANGED}", result.out)

        events = read_events(self.events)
        self.assertEqual(
            [(b["caption"], b["text"], b["type"], b["answer"]) for b in boxes(events)],
            [("アップデート確認", RUN_CONFIRM, 1, "ok"), (FINISHED_CAPTION, FINISHED_CHANGED, 0, "ok")])
        self.assertEqual(positions(events), expected_positions(14))

        after = snapshot(self.install)
        sep = "\\" if WINE else "/"
        self.assertEqual(after["config.ini"], make_sample.UPDATED_CONFIG)
        self.assertEqual(after["readme.txt"], before["readme.txt"])
        self.assertEqual(after[os.path.join("docs", "更新履歴.txt")], make_sample.HISTORY)
        self.assertEqual(after[os.path.join("data", "bgm.dat")], make_sample.UPDATED_BGM)
        self.assertEqual(after[os.path.join("data", "extra.dat")], make_sample.EXTRA_FROM_PACK,
                         "the pack's entry wins over the loose file")
        graphic = hrv001.read(after[os.path.join("data", "graphic.hrv")])
        self.assertEqual(hrv001.find(graphic, b"title.bmp").data, make_sample.TITLE_NEW)
        self.assertEqual(hrv001.find(graphic, b"chara01.bmp").data, make_sample.CHARA01)
        self.assertEqual(hrv001.find(graphic, b"event05.bmp").data, make_sample.EVENT05)
        self.assertEqual([e.name for e in graphic], [b"title.bmp", b"chara01.bmp", b"chara02.bmp", b"event05.bmp"])
        script = hrv001.read(after[os.path.join("data", "script.hrv")])
        self.assertEqual(hrv001.find(script, b"ending.txt").data, make_sample.ENDING_NEW)

        folder = program_path(self.install).encode("cp932") + sep.encode()
        appended = after["Setup.log"][len(before["Setup.log"]):]
        self.assertEqual(appended, b"F\t" + folder + "docs\\更新履歴.txt".encode("cp932") + b"\r\n"
                         + b"F\t" + folder + b"data\\extra.dat\r\n")

    def test_second_run_finds_everything_up_to_date_and_writes_nothing(self):
        self.assertEqual(self.run_program(self.folder_args() + ["--yes"]).code, EXIT_COMPLETED)
        updated = snapshot(self.install)
        result = self.run_program(self.folder_args() + ["--yes"])
        self.assertEqual(result.code, EXIT_COMPLETED, result)
        self.assertIn(f"[{FINISHED_CAPTION}] {FINISHED_UP_TO_DATE}", result.out)
        self.assertEqual(snapshot(self.install), updated)

    def test_a_full_disk_at_the_install_log_is_a_warning_and_the_run_completes(self):
        # Setup.log is a link to /dev/full: it can be read, and every append
        # fails as on a full disk.
        os.remove(os.path.join(self.install, "Setup.log"))
        os.symlink("/dev/full", os.path.join(self.install, "Setup.log"))
        result = self.run_program(self.folder_args() + ["--yes", "--events", program_path(self.events)])
        self.assertEqual(result.code, EXIT_COMPLETED, result)
        self.assertIn(f"[{FINISHED_CAPTION}] {FINISHED_CHANGED}", result.out)
        warnings = [line for line in result.err.splitlines() if "warning" in line]
        self.assertEqual(len(warnings), 2, result)
        self.assertIn("docs\\更新履歴.txt", warnings[0])
        self.assertIn("data\\extra.dat", warnings[1])
        self.assertIn("error 112", warnings[1])
        events = read_events(self.events)
        found = [e for e in events if e["event"] == "warning"]
        self.assertEqual([e["file"].split("install")[-1][1:] for e in found], ["docs\\更新履歴.txt", "data\\extra.dat"])
        self.assertEqual({e["error"] for e in found}, {112})
        self.assertTrue(found[0]["log"].endswith("Setup.log"))
        self.assertEqual(self.read_file("install/data/extra.dat"), make_sample.EXTRA_FROM_PACK, "created all the same")

    def test_progress_is_shown_as_plain_lines_when_not_on_a_terminal(self):
        result = self.run_program(self.folder_args() + ["--yes"])
        lines = [line for line in result.out.splitlines() if line.startswith("pass ")]
        self.assertNotIn("\r", result.out)
        self.assertTrue(lines[0].startswith("pass 1/4  row 0/14"), lines)
        self.assertTrue(lines[-1].startswith("pass 4/4  row 14/14") and lines[-1].endswith("100%"), lines)
        self.assertTrue(any(line.startswith("pass 3/4  row 14/14") for line in lines), lines)


    @unittest.skipIf(WINE, "Wine's console turns the redraws into its own cursor movements")
    def test_progress_is_redrawn_in_place_on_a_terminal(self):
        session = Interactive(self.folder_args() + ["--yes"], self.bundle, self.env, use_pty=True)
        self.assertEqual(session.finish(), EXIT_COMPLETED, session.text())
        text = session.text()
        self.assertRegex(text, r"\rpass 4/4  row 14/14  \[#+\] 100%\r?\n")
        self.assertIn(f"[{FINISHED_CAPTION}] {FINISHED_CHANGED}", text)
        lines = [line for line in text.split("\n") if "pass " in line]
        self.assertEqual(len(lines), 1, "one line, redrawn")


class ConfirmationTest(Scratch):
    def test_answers_to_the_run_confirmation(self):
        cases = [
            # (typed lines, exit code, the run went ahead)
            (b"y\n", EXIT_COMPLETED, True),
            (b"  OK \n", EXIT_COMPLETED, True),
            (b"maybe\nyes\n", EXIT_COMPLETED, True),
            (b"n\n", EXIT_ABORTED, False),
            (b"Cancel\n", EXIT_ABORTED, False),
            (b"", EXIT_ABORTED, False),  # end of input answers Cancel
        ]
        if WINE:
            cases = cases[2:4] + cases[5:]  # each case costs a Wine start
        original = snapshot(self.install)
        for typed, code, ran in cases:
            with self.subTest(typed=typed):
                shutil.rmtree(self.install)
                make_sample.write(self.root)
                # Each case's events only: the file of the case before must not be read for it.
                if os.path.exists(self.events):
                    os.remove(self.events)
                result = self.run_program(self.folder_args() + ["--events", program_path(self.events)], stdin=typed)
                self.assertEqual(result.code, code, result)
                events = read_events(self.events)
                self.assertEqual(boxes(events)[0]["text"], RUN_CONFIRM)
                self.assertEqual(boxes(events)[0]["answer"], "ok" if ran else "cancel", (result, events))
                self.assertEqual(snapshot(self.install) != original, ran)
                if not ran:
                    self.assertEqual(positions(events), [], "no run, no progress")
                    self.assertEqual(len(boxes(events)), 1)
                if typed.startswith(b"maybe"):
                    self.assertIn("Please answer", result.out)
                if typed == b"":
                    self.assertIn("cancel (end of input)", result.out)


class LongAnswerTest(Scratch):
    """An answer line of 64 MiB: no answer, and no more memory than a short one."""

    def peak_after_invalid_answer(self, line_parts):
        """Answers the run confirmation with an invalid line (given in parts),
        then "ok". Returns the program's peak resident size in KiB once it has
        turned the line down, and its output."""
        session = Interactive(self.folder_args(), self.bundle, self.env)
        session.wait_for("OK or Cancel?")
        for part in line_parts:
            session.process.stdin.write(part)
        session.process.stdin.write(b"\n")
        session.process.stdin.flush()
        session.wait_for("Please answer")
        with open(f"/proc/{session.process.pid}/status") as status:
            peak = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
        session.answer("ok")
        self.assertEqual(session.finish(), EXIT_COMPLETED, session.text())
        return peak, session.text()

    def test_an_overlong_answer_line_is_no_answer_and_costs_no_memory(self):
        short_peak, _ = self.peak_after_invalid_answer([b"maybe"])
        make_sample.write(self.root)
        # "y" and 64 MiB of blanks: read whole, it would answer OK.
        peak, text = self.peak_after_invalid_answer([b"y"] + [b" " * (1 << 20)] * 64)
        self.assertIn("(a line of more than 4096 bytes)", text)
        self.assertIn(FINISHED_CHANGED, text)
        self.assertLess(peak - short_peak, 16 << 10, f"peak {peak} KiB against {short_peak} KiB")


class RetryTest(Scratch):
    """A copy row whose destination folder is missing fails until the folder is there."""

    def setUp(self):
        super().setUp()
        self.write_list("C\tnew\\a.txt\nC\tb.txt\n")
        self.write_file("bundle/new/a.txt", b"A")
        self.write_file("bundle/b.txt", b"B")

    def test_retry_repeats_and_cancel_aborts_with_the_write_message(self):
        result = self.run_program(self.folder_args() + ["--yes", "--events", program_path(self.events)],
                                  stdin=b"retry\nr\ncancel\n")
        self.assertEqual(result.code, EXIT_ABORTED, result)
        shown = boxes(read_events(self.events))
        errors = [b for b in shown if b["caption"] == "Copy File Access Error"]
        self.assertEqual([b["answer"] for b in errors], ["retry", "retry", "cancel"])
        self.assertEqual(errors[0]["type"], 0x15)
        self.assertIn("errorcode:3\n", errors[0]["text"])
        self.assertIn("filename:" + program_path(self.install), errors[0]["text"])
        self.assertEqual((shown[-1]["caption"], shown[-1]["text"]), (ABORT_CAPTION, ABORT_WRITE))
        self.assertFalse(os.path.exists(os.path.join(self.install, "b.txt")))

    def test_retry_after_the_cause_is_gone_completes_the_run(self):
        session = Interactive(self.folder_args() + ["--yes"], self.bundle, self.env, use_pty=WINE)
        session.wait_for("Retry or Cancel?")
        os.mkdir(os.path.join(self.install, "new"))
        session.answer("retry")
        self.assertEqual(session.finish(), EXIT_COMPLETED, session.text())
        self.assertIn(FINISHED_CHANGED, session.text())
        self.assertEqual(self.read_file("install/new/a.txt"), b"A")
        self.assertEqual(self.read_file("install/b.txt"), b"B")


@unittest.skipIf(WINE, "killing the process is the native program's test; the engine tests cover the Windows build")
class KilledRunTest(Scratch):
    """The program killed while a write error waits for its answer: the
    install folder as a crash leaves it, with the run's journal."""

    def test_check_tells_and_the_next_run_puts_back_and_converges(self):
        with open(os.path.join(self.bundle, "UpDate.lst"), "rb") as file:
            sample_list = file.read()
        with open(os.path.join(self.bundle, "UpDate.lst"), "ab") as file:
            file.write(b"C\tmissing\\late.txt\r\n")
        self.write_file("bundle/missing/late.txt", b"late")
        session = Interactive(self.folder_args() + ["--yes"], self.bundle, self.env)
        session.wait_for("Retry or Cancel?")
        session.process.kill()
        session.process.wait()
        journal = os.path.join(self.install, "UpDate.journal")
        self.assertTrue(os.path.exists(journal))

        interrupted = snapshot(self.install)
        result = self.run_program(self.folder_args() + ["--check", "--events", program_path(self.events)])
        self.assertEqual(result.code, EXIT_COMPLETED, result)
        self.assertIn("An interrupted run left its journal", result.out)
        self.assertIn("graphic.hrv: ", result.out)
        self.assertEqual(snapshot(self.install), interrupted, "--check writes nothing")
        found = [e for e in read_events(self.events) if e["event"] == "journal"]
        self.assertEqual(len(found), 1)
        self.assertEqual(found[0]["found"], "open")
        self.assertNotIn("recovered", found[0])
        self.assertEqual({a["finding"] for a in found[0]["archives"]}, {"restore"})
        self.assertEqual(found[0]["log"]["finding"], "as-recorded")

        with open(os.path.join(self.bundle, "UpDate.lst"), "wb") as file:
            file.write(sample_list)
        result = self.run_program(self.folder_args() + ["--yes"])
        self.assertEqual(result.code, EXIT_COMPLETED, result)
        self.assertIn("this run put back what it had changed", result.out)
        self.assertFalse(os.path.exists(journal))
        recovered = snapshot(self.install)

        # The same list on a fresh copy of the sample, never interrupted.
        fresh = tempfile.mkdtemp(prefix="mirelune-cli-")
        self.addCleanup(shutil.rmtree, fresh, ignore_errors=True)
        make_sample.write(fresh)
        fresh_install = os.path.join(fresh, "install")
        result = run(["--folder", program_path(fresh_install), "--yes"], os.path.join(fresh, "bundle"), env=self.env)
        self.assertEqual(result.code, EXIT_COMPLETED, result)
        untroubled = snapshot(fresh_install)
        self.assertEqual(recovered.keys(), untroubled.keys())
        for path in untroubled:
            if path == "Setup.log":
                continue
            self.assertEqual(recovered[path], untroubled[path], path)
        folder_bytes = program_path(self.install).encode("cp932")
        fresh_bytes = program_path(fresh_install).encode("cp932")
        self.assertEqual(recovered["Setup.log"], untroubled["Setup.log"].replace(fresh_bytes, folder_bytes))


class InterruptTest(Scratch):
    """Ctrl-C is the dialog's cancel button. The worker is held in a
    Retry/Cancel box (its destination folder is missing), so the signal
    arrives at a known point of the writing pass."""

    def setUp(self):
        super().setUp()
        self.write_list("C\tnew\\a.txt\nC\tb.txt\n")
        self.write_file("bundle/new/a.txt", b"A")
        self.write_file("bundle/b.txt", b"B")

    def start(self, args=("--yes",)):
        return Interactive(self.folder_args() + list(args) + ["--events", program_path(self.events)],
                           self.bundle, self.env, use_pty=WINE)

    def test_confirmed_stop_takes_effect_at_the_next_row(self):
        session = self.start()
        session.wait_for("Retry or Cancel?")
        session.interrupt()
        session.wait_for(STOP_CAPTION)
        self.assertIn("（一部のみアップデートされた状態だと不具合が出る可能性があります）", session.text())
        session.answer("ok")
        session.wait_for("Retry or Cancel?", count=2)  # the worker's box is in front again
        os.mkdir(os.path.join(self.install, "new"))
        session.answer("retry")
        self.assertEqual(session.finish(), EXIT_ABORTED, session.text())
        self.assertIn(f"[{ABORT_CAPTION}] {ABORT_USER_STOP}", session.text())
        self.assertEqual(self.read_file("install/new/a.txt"), b"A", "the row in progress was finished")
        self.assertFalse(os.path.exists(os.path.join(self.install, "b.txt")), "no row after the stop")
        shown = boxes(read_events(self.events))
        self.assertEqual([(b["caption"], b["answer"]) for b in shown if b["caption"] == STOP_CAPTION],
                         [(STOP_CAPTION, "ok")])
        self.assertEqual([b["text"] for b in shown if b["caption"] == STOP_CAPTION], [STOP_CONFIRM])

    def test_declined_stop_resumes_the_run(self):
        session = self.start()
        session.wait_for("Retry or Cancel?")
        session.interrupt()
        session.wait_for(STOP_CAPTION)
        session.answer("cancel")
        session.wait_for("Retry or Cancel?", count=2)
        os.mkdir(os.path.join(self.install, "new"))
        session.answer("retry")
        self.assertEqual(session.finish(), EXIT_COMPLETED, session.text())
        self.assertEqual(self.read_file("install/b.txt"), b"B")
        shown = boxes(read_events(self.events))
        self.assertEqual([b["answer"] for b in shown if b["caption"] == STOP_CAPTION], ["cancel"])
        self.assertEqual(shown[-1]["text"], FINISHED_CHANGED)

    def test_second_interrupt_after_a_confirmed_stop_does_nothing(self):
        session = self.start()
        session.wait_for("Retry or Cancel?")
        session.interrupt()
        session.wait_for(STOP_CAPTION)
        session.answer("ok")
        session.wait_for("Retry or Cancel?", count=2)
        session.interrupt()
        time.sleep(1.5)
        self.assertEqual(session.text().count(STOP_CAPTION), 1, session.text())
        session.answer("cancel")
        self.assertEqual(session.finish(), EXIT_ABORTED, session.text())
        shown = boxes(read_events(self.events))
        self.assertEqual(len([b for b in shown if b["caption"] == STOP_CAPTION]), 1)
        self.assertEqual(shown[-1]["text"], ABORT_WRITE)

    @unittest.skipIf(WINE, "needs a named pipe as an update file")
    def test_the_writing_pass_is_held_while_the_question_is_open(self):
        # The first row's source is a named pipe: the worker waits inside that
        # row until the test opens the pipe, and so is in the writing pass
        # when Ctrl-C comes.
        self.write_list("C\tslow.dat\nC\tb.txt\n")
        os.mkfifo(os.path.join(self.bundle, "slow.dat"))
        self.write_file("install/slow.dat", b"")
        session = self.start()
        deadline = time.time() + 30
        # 2500 ends the checks; the worker then opens the pipe at once and
        # waits there for a writer. Give it a moment to get there.
        while 2000 + 500 not in positions_so_far(self.events) and time.time() < deadline:
            time.sleep(0.05)
        time.sleep(1.0)
        session.interrupt()
        session.wait_for(STOP_CAPTION)
        # The worker is inside the row, waiting for a writer: opening the pipe
        # lets the row finish. (Without a reader the open fails at once
        # instead of waiting.)
        while True:
            try:
                os.close(os.open(os.path.join(self.bundle, "slow.dat"), os.O_WRONLY | os.O_NONBLOCK))
                break
            except OSError:
                self.assertLess(time.time(), deadline, "the worker never opened the pipe")
                time.sleep(0.05)
        while 3000 not in positions_so_far(self.events) and time.time() < deadline:
            time.sleep(0.05)
        time.sleep(1.0)
        self.assertEqual(positions_so_far(self.events)[-1], 3000, "held before the second row")
        self.assertFalse(os.path.exists(os.path.join(self.install, "b.txt")))
        session.answer("cancel")
        self.assertEqual(session.finish(), EXIT_COMPLETED, session.text())
        self.assertEqual(self.read_file("install/b.txt"), b"B")
        self.assertEqual(positions(read_events(self.events))[-2:], [3500, 4000])

    def test_interrupt_at_the_run_confirmation_answers_cancel(self):
        session = self.start(args=())
        session.wait_for("OK or Cancel?")
        session.interrupt()
        self.assertEqual(session.finish(), EXIT_ABORTED, session.text())
        self.assertIn("cancel (Ctrl-C)", session.text())
        self.assertFalse(os.path.exists(os.path.join(self.install, "b.txt")))
        self.assertEqual([b["answer"] for b in boxes(read_events(self.events))], ["cancel"])


class CheckTest(Scratch):
    def test_check_reports_every_kind_of_row_and_writes_nothing(self):
        before = snapshot(self.install)
        stamps = {path: os.stat(os.path.join(self.install, path)).st_mtime_ns for path in before}
        result = self.run_program(self.folder_args() + ["--check", "--events", program_path(self.events)])
        self.assertEqual(result.code, EXIT_COMPLETED, result)
        self.assertEqual(snapshot(self.install), before)
        self.assertEqual({path: os.stat(os.path.join(self.install, path)).st_mtime_ns for path in before}, stamps)

        events = read_events(self.events)
        self.assertEqual(positions(events), expected_positions(14, passes=3, final=False))
        self.assertEqual(boxes(events), [], "passing checks show no box")
        plan = [(e["row"], e["letter"], e["action"], e["target"]) for e in events if e["event"] == "plan"]
        self.assertEqual(plan, [
            (1, "C", "overwrite", "config.ini"),
            (2, "C", "unchanged", "readme.txt"),
            (3, "C", "create", "docs\\更新履歴.txt"),
            (4, "R", "overwrite", "data\\bgm.dat"),
            (5, "R", "unchanged", "data\\voice.dat"),
            (6, "P", "pack selected", "patch.hrv"),
            (7, "C", "create", "data\\extra.dat"),
            (8, "I", "redirect entry", "data\\graphic.hrv"),
            (9, "I", "unchanged entry", "data\\graphic.hrv"),
            (10, "I", "add entry", "data\\graphic.hrv"),
            (11, "P", "pack selected", ""),
            (12, "N", "nothing", ""),
            (13, "I", "redirect entry", "data\\script.hrv"),
            (14, "E", "nothing", ""),
        ])
        from_pack = {e["row"]: e["from_pack"] for e in events if e["event"] == "plan" and "from_pack" in e}
        self.assertTrue(from_pack[7] and from_pack[8] and not from_pack[13])
        for action in ("create", "overwrite", "unchanged", "add entry", "redirect entry", "unchanged entry",
                       "pack selected"):
            self.assertRegex(result.out, r"row +\d+  .  " + re.escape(action) + " ")
        self.assertIn("docs\\更新履歴.txt", result.out)

    def test_failed_checks_show_the_run_abort_texts(self):
        cases = [
            ("no usable row", "; nothing but comments\n", None, ABORT_LIST),
            ("missing source", "C\tconfig.ini\nC\tnowhere.txt\n", None, ABORT_SOURCE),
            ("source before its pack", "C\ttitle.bmp\nP\tpatch.hrv\n", None, ABORT_SOURCE),
            ("missing destination", "R\treadme.txt\nR\tnot_installed.dat\n", None, ABORT_DESTINATION),
            ("damaged archive", "I\tconfig.ini\tending_v2.txt\n", None, ABORT_DAMAGED),
            ("short archive", "I\tdata\\short.hrv\tending_v2.txt\n", b"HRV0", ABORT_DAMAGED),
        ]
        if WINE:
            cases = cases[:2] + cases[4:5]
        for name, listing, short, text in cases:
            with self.subTest(name):
                self.write_list(listing)
                self.write_file("bundle/not_installed.dat", b"x")
                if short is not None:
                    self.write_file("install/data/short.hrv", short)
                before = snapshot(self.install)
                result = self.run_program(self.folder_args() + ["--check", "--events", program_path(self.events)])
                self.assertEqual(result.code, EXIT_ABORTED, result)
                self.assertIn(f"[{ABORT_CAPTION}] {text}", result.out)
                shown = boxes(read_events(self.events))
                self.assertEqual([(b["caption"], b["text"], b["type"]) for b in shown], [(ABORT_CAPTION, text, 0x30)])
                self.assertEqual(snapshot(self.install), before)

    def test_checks_with_rows_exempted_by_n_pass(self):
        self.write_list("N\nR\tnot_installed.dat\nE\n")
        self.write_file("bundle/not_installed.dat", b"x")
        result = self.run_program(self.folder_args() + ["--check"])
        self.assertEqual(result.code, EXIT_COMPLETED, result)
        self.assertRegex(result.out, r"row +2  R  would fail +not_installed.dat  \(error 2")


class RefusalTest(Scratch):
    """Rows that the checks refuse before anything is written: paths that
    leave their folder, and archives that the insertion could not read. A
    folder "outside" beside the install folder and the bundle is what a
    hostile bundle aims at; nothing anywhere may change."""

    def setUp(self):
        super().setUp()
        self.write_file("outside/victim.txt", b"victim")
        self.write_file("outside/secret.txt", b"secret")
        self.write_file("outside/other.hrv", hrv001.build([(b"entry", b"outside entry")]))
        self.write_file("bundle/src.bin", b"new content")
        self.write_file("bundle/evil.hrv", hrv001.build([(b"..\\outside\\victim.txt", b"overwritten")]))

    def everything(self):
        found = snapshot(self.root)
        for name in ("events.jsonl", os.path.join("bundle", "UpDate.lst")):
            found.pop(name, None)
        return found

    def refused(self, listing, args=("--yes",)):
        """Runs the list; returns the result after checking that nothing changed."""
        self.write_list(listing)
        before = self.everything()
        result = self.run_program(self.folder_args() + list(args) + ["--events", program_path(self.events)])
        self.assertEqual(result.code, EXIT_ABORTED, result)
        self.assertEqual(self.everything(), before, "nothing written anywhere")
        return result

    def test_paths_that_leave_their_folder_are_refused_before_any_write(self):
        cases = [
            # (name, list, abort text, the row line's beginning, its reason)
            ("pack entry aimed outside", "P\tevil.hrv\nC\t..\\outside\\victim.txt\n", ABORT_SOURCE,
             "Row 2 (C ..\\outside\\victim.txt): the source", 'has a ".." component'),
            ("archive outside", "I\t..\\outside\\other.hrv\tsrc.bin\tentry\n", ABORT_DESTINATION,
             "Row 1 (I ..\\outside\\other.hrv src.bin): the destination", 'has a ".." component'),
            ("source outside", "I\tdata\\script.hrv\t..\\outside\\secret.txt\tstolen.txt\n", ABORT_SOURCE,
             "Row 1 (I data\\script.hrv ..\\outside\\secret.txt): the source", 'has a ".." component'),
            ("wildcard", "C\tconfig.ini\nR\tdata\\*.dat\n", ABORT_SOURCE,
             "Row 2 (R data\\*.dat): the source", "wildcard"),
            ("drive, checks off", "N\nI\tC:\\outside\\other.hrv\tsrc.bin\n", ABORT_DESTINATION,
             "Row 2 (I C:\\outside\\other.hrv src.bin): the destination", "names a drive"),
            ("device path as pack", "P\t\\\\?\\C:\\evil.hrv\nC\tconfig.ini\n", ABORT_SOURCE,
             "Row 1 (P \\\\?\\C:\\evil.hrv): the pack", "UNC or device"),
            ("rooted", "C\t\\outside\\victim.txt\n", ABORT_SOURCE,
             "Row 1 (C \\outside\\victim.txt): the source", "root"),
        ]
        if WINE:
            cases = cases[:3] + cases[4:6]
        for name, listing, text, row, reason in cases:
            with self.subTest(name):
                result = self.refused(listing)
                self.assertIn(f"[{ABORT_CAPTION}] {text}", result.out)
                line = next((l for l in result.out.splitlines() if l.startswith(row)), None)
                self.assertIsNotNone(line, result)
                self.assertIn(reason, line)
                self.assertLess(result.out.index(row), result.out.index(f"[{ABORT_CAPTION}]"), "the row, then the box")
                shown = boxes(read_events(self.events))
                self.assertEqual([(b["text"], b["answer"]) for b in shown], [(RUN_CONFIRM, "ok"), (text, "ok")])

    def test_check_refuses_the_same_way(self):
        result = self.refused("P\tevil.hrv\nC\t..\\outside\\victim.txt\n", args=("--check",))
        self.assertIn(f"[{ABORT_CAPTION}] {ABORT_SOURCE}", result.out)
        self.assertIn("Row 2 (C ..\\outside\\victim.txt): the source", result.out)
        self.assertNotIn("Checks passed", result.out)

    def damaged(self, index_offset=None, index_size=None):
        """The sample's script.hrv with header fields overwritten."""
        blob = bytearray(self.read_file("install/data/script.hrv"))
        if index_offset is not None:
            blob[16:20] = index_offset.to_bytes(4, "little")
        if index_size is not None:
            blob[20:24] = index_size.to_bytes(4, "little")
        return bytes(blob)

    def test_damaged_archives_are_refused_before_any_write(self):
        length = len(self.read_file("install/data/script.hrv"))
        cases = [
            ("index past the end", self.damaged(index_offset=length + 100), "is damaged"),
            ("index offset 0xFFFFFFF0", self.damaged(index_offset=0xFFFFFFF0), "is damaged"),
            ("index size 0xFFFFFFFF", self.damaged(index_size=0xFFFFFFFF), "is damaged"),
            ("index over the header", self.damaged(index_offset=8), "is damaged"),
            ("the magic alone", b"HRV001", "is damaged"),
        ]
        if WINE:
            cases = cases[1:2] + cases[4:]
        # A loose file to create and Setup.log to append to come first: they
        # must stay unwritten too.
        listing = "C\tdocs\\更新履歴.txt\nR\tdata\\bgm.dat\nI\tdata\\script.hrv\tending_v2.txt\tending.txt\n"
        for name, archive, reason in cases:
            for mode in ("--yes", "--check"):
                with self.subTest(name, mode=mode):
                    self.write_file("install/data/script.hrv", archive)
                    result = self.refused(listing, args=(mode,))
                    self.assertIn(f"[{ABORT_CAPTION}] {ABORT_DAMAGED}", result.out)
                    self.assertRegex(result.out, r"Row 3 \(I data\\script\.hrv ending_v2\.txt\): the archive .* " + reason)
                    self.assertNotIn("intact", result.out)

    @unittest.skipIf(WINE, "Wine keeps its own sharing, which another process cannot take from Python")
    def test_an_archive_held_by_another_program_is_said_to_be_in_use(self):
        import fcntl
        listing = "C\tdocs\\更新履歴.txt\nI\tdata\\script.hrv\tending_v2.txt\tending.txt\n"
        with open(os.path.join(self.install, "data", "script.hrv"), "r+b") as held:
            fcntl.flock(held.fileno(), fcntl.LOCK_EX)
            result = self.refused(listing)
        self.assertIn(f"[{ABORT_CAPTION}] {ABORT_DAMAGED}", result.out)
        self.assertRegex(result.out, r"Row 2 .*cannot be opened for reading \(error 32: .+\); it is in use by another program")

    def test_check_says_what_n_rows_leave_unchecked(self):
        self.write_list("R\tdata\\bgm.dat\nN\nI\tdata\\script.hrv\tending_v2.txt\tending.txt\nE\n")
        result = self.run_program(self.folder_args() + ["--check"])
        self.assertEqual(result.code, EXIT_COMPLETED, result)
        self.assertIn("except on row 3, which an N row exempts from these checks", result.out)
        self.write_list("R\tdata\\bgm.dat\nI\tdata\\script.hrv\tending_v2.txt\tending.txt\n")
        result = self.run_program(self.folder_args() + ["--check"])
        self.assertIn("every archive is intact.", result.out)


class FolderTest(Scratch):
    def test_a_separator_is_appended_to_the_last_character(self):
        # 表 is 0x95 0x5C in Shift-JIS: its second byte is not a separator.
        folder = os.path.join(self.root, "表")
        shutil.copytree(self.install, folder)
        result = self.run_program(["--folder", program_path(folder), "--yes"])
        self.assertEqual(result.code, EXIT_COMPLETED, result)
        sep = "\\" if WINE else "/"
        self.assertIn("Install folder: " + program_path(folder) + sep + "  (--folder)", result.out)
        with open(os.path.join(folder, "Setup.log"), "rb") as log:
            lines = log.read().split(b"\r\n")
        self.assertIn(b"F\t" + program_path(folder).encode("cp932") + sep.encode() + b"data\\extra.dat", lines)
        with open(os.path.join(folder, "data", "extra.dat"), "rb") as extra:
            self.assertEqual(extra.read(), make_sample.EXTRA_FROM_PACK)

    def test_a_folder_that_ends_with_a_separator_gets_none(self):
        result = self.run_program(["--folder", program_path(self.install) + ("\\" if WINE else "/"), "--check"])
        self.assertEqual(result.code, EXIT_COMPLETED, result)
        self.assertIn("Install folder: " + program_path(self.install) + ("\\" if WINE else "/") + "  (", result.out)

    @unittest.skipIf(WINE, "relative to the Unix working directory")
    def test_a_relative_folder_is_taken_from_where_the_program_started(self):
        result = run(["--bundle", "bundle", "--folder", "install", "--check"], self.root, env=self.env)
        self.assertEqual(result.code, EXIT_COMPLETED, result)
        self.assertIn("Install folder: " + self.install + "/  (--folder)", result.out)


class BadInputTest(Scratch):
    def test_bad_input_gets_a_message_and_exit_code_2(self):
        missing = os.path.join(self.root, "missing")
        a_file = os.path.join(self.install, "config.ini")
        cases = [
            ("unknown option", ["--frobnicate"], "--frobnicate"),
            ("stray argument", ["extra"], "extra"),
            ("option without its value", ["--folder"], "--folder"),
            ("missing folder", ["--folder", program_path(missing), "--yes"], "does not exist"),
            ("folder that is a file", ["--folder", program_path(a_file), "--yes"], "not a folder"),
            ("missing bundle", ["--bundle", program_path(missing), "--folder", program_path(self.install)],
             "bundle folder"),
            ("events file that cannot be made",
             ["--events", program_path(os.path.join(missing, "e.jsonl"))] + self.folder_args(), "events file"),
            ("unrepresentable folder", ["--folder", program_path(os.path.join(self.root, "x\U0001F600"))],
             "cannot represent"),
        ]
        if WINE:
            cases = [c for c in cases if c[0] in ("unknown option", "missing folder", "missing bundle")]
        before = snapshot(self.install)
        for name, args, mentioned in cases:
            with self.subTest(name):
                result = self.run_program(args)
                self.assertEqual(result.code, EXIT_SETUP, result)
                self.assertIn(mentioned, result.err)
                self.assertNotIn(RUN_CONFIRM, result.out)
        self.assertEqual(snapshot(self.install), before)

    def test_a_bundle_without_a_usable_list_is_refused(self):
        cases = [("no list", None, "there is no UpDate.lst"), ("list is a folder", "folder", "is a folder")]
        if not WINE:
            cases.append(("list is a link to nothing", "dangling", "UpDate.lst"))
        for name, kind, mentioned in cases:
            with self.subTest(name):
                listing = os.path.join(self.bundle, "UpDate.lst")
                if os.path.isdir(listing) and not os.path.islink(listing):
                    os.rmdir(listing)
                elif os.path.lexists(listing):
                    os.remove(listing)
                if kind == "folder":
                    os.mkdir(listing)
                elif kind == "dangling":
                    os.symlink(os.path.join(self.root, "gone.lst"), listing)
                result = self.run_program(self.folder_args() + ["--yes"])
                self.assertEqual(result.code, EXIT_SETUP, result)
                self.assertIn(mentioned, result.err)

    def test_help_and_version(self):
        result = self.run_program(["--help"])
        self.assertEqual(result.code, EXIT_COMPLETED, result)
        for option in ("--bundle", "--folder", "--prefix", "--yes", "--check", "--events", "--version", "Exit codes"):
            self.assertIn(option, result.out)
        result = self.run_program(["--version"])
        # The release, with where the build's commit stands from it (the exact
        # text is checked against the build in tests/cmake).
        self.assertEqual(result.code, EXIT_COMPLETED, result)
        self.assertRegex(result.out.strip(), r"^mirelune-update 1\.1\.0(\+\S+)?$")


@unittest.skipIf(WINE, "the Linux build reads the Wine prefix's registry file; Windows has RegistryTest below")
class WinePrefixTest(Scratch):
    """Without --folder on Linux the folder comes from a Wine prefix, which
    the test makes: system.reg in Wine's format and a drive link. As the
    Windows programs do, the prefix's own view of the registry is read first,
    then the 32-bit view, which a 64-bit prefix keeps under
    Software\\Wow6432Node (where a 32-bit installer writes its key)."""

    PRODUCT = "Tavenor\\\\Mirelune"
    CURRENT = "Microsoft\\\\Windows\\\\CurrentVersion"

    def make_prefix(self, values, arch="win64"):
        """values: {key below Software (escaped as in system.reg): {name: data}}."""
        prefix = os.path.join(self.root, "prefix")
        shutil.rmtree(prefix, ignore_errors=True)
        os.makedirs(os.path.join(prefix, "dosdevices"))
        os.makedirs(os.path.join(prefix, "drive_c"))
        os.symlink("../drive_c", os.path.join(prefix, "dosdevices", "c:"))
        lines = ["WINE REGISTRY Version 2", ";; All keys relative to \\\\Machine", "", f"#arch={arch}", ""]
        for key, entries in values.items():
            lines.append(f"[Software\\\\{key}] 1700000000")
            lines.append("#time=1da0000000000")
            for name, data in entries.items():
                lines.append(f'"{name}"="{data}"')
            lines.append("")
        with open(os.path.join(prefix, "system.reg"), "w", encoding="utf-8") as file:
            file.write("\n".join(lines) + "\n")
        self.env["WINEPREFIX"] = prefix
        return os.path.join(prefix, "drive_c")

    def place_install(self, drive_c, *parts):
        target = os.path.join(drive_c, *parts)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copytree(self.install, target)
        return target

    def test_each_source_of_the_install_folder(self):
        wow = "Wow6432Node\\\\"
        games = {"Directory": "C:\\\\Games\\\\Mirelune\\\\"}
        cases = [
            ("Directory, 64-bit prefix", "win64",
             {wow + self.PRODUCT: games, wow + self.CURRENT: {"ProgramFilesDir": "C:\\\\Program Files (x86)"}},
             ("Games", "Mirelune"), "C:\\Games\\Mirelune\\", "\"Directory\""),
            ("Directory, 32-bit prefix", "win32", {self.PRODUCT: games},
             ("Games", "Mirelune"), "C:\\Games\\Mirelune\\", "\"Directory\""),
            ("ProgramFilesDir", "win64", {wow + self.CURRENT: {"ProgramFilesDir": "C:\\\\Apps"}},
             ("Apps", "Tavenor", "Mirelune"), "C:\\Apps\\Tavenor\\Mirelune\\", "\"ProgramFilesDir\""),
            ("neither value", "win64", {"Other": {"x": "y"}},
             ("Program Files", "Tavenor", "Mirelune"), "C:\\Program Files\\Tavenor\\Mirelune\\",
             "neither registry value"),
            ("Directory in the prefix's own view", "win64",
             {self.PRODUCT: games, self.CURRENT: {"ProgramFilesDir": "C:\\\\Program Files"}},
             ("Games", "Mirelune"), "C:\\Games\\Mirelune\\", "\"Directory\""),
            ("the prefix's own view wins over the 32-bit one", "win64",
             {self.PRODUCT: games, wow + self.PRODUCT: {"Directory": "C:\\\\Old\\\\"}},
             ("Games", "Mirelune"), "C:\\Games\\Mirelune\\", "\"Directory\""),
            ("ProgramFilesDir of the prefix's own view", "win64",
             {self.CURRENT: {"ProgramFilesDir": "C:\\\\Program Files"},
              wow + self.CURRENT: {"ProgramFilesDir": "C:\\\\Program Files (x86)"}},
             ("Program Files", "Tavenor", "Mirelune"), "C:\\Program Files\\Tavenor\\Mirelune\\",
             "\"ProgramFilesDir\""),
        ]
        for name, arch, values, parts, folder_text, source in cases:
            with self.subTest(name):
                drive_c = self.make_prefix(values, arch)
                target = self.place_install(drive_c, *parts)
                result = self.run_program(["--yes"])
                self.assertEqual(result.code, EXIT_COMPLETED, result)
                self.assertIn(f"Install folder: {folder_text}  (", result.out)
                self.assertIn(source, result.out)
                with open(os.path.join(target, "data", "extra.dat"), "rb") as extra:
                    self.assertEqual(extra.read(), make_sample.EXTRA_FROM_PACK)
                with open(os.path.join(target, "Setup.log"), "rb") as log:
                    self.assertIn(b"F\t" + folder_text.encode() + b"data\\extra.dat\r\n", log.read(),
                                  "the log keeps the Windows path")

    def test_a_directory_value_in_japanese(self):
        drive_c = self.make_prefix({self.PRODUCT: {"Directory": "C:\\\\ゲーム\\\\表\\\\"}}, "win32")
        target = self.place_install(drive_c, "ゲーム", "表")
        result = self.run_program(["--check"])
        self.assertEqual(result.code, EXIT_COMPLETED, result)
        self.assertIn("Install folder: C:\\ゲーム\\表\\  (", result.out)
        self.assertTrue(os.path.isdir(target))

    def test_a_windows_path_given_to_folder_goes_through_the_drive_links(self):
        drive_c = self.make_prefix({}, "win64")
        target = self.place_install(drive_c, "Games", "Mirelune")
        result = self.run_program(["--folder", "c:\\Games\\Mirelune", "--yes"])
        self.assertEqual(result.code, EXIT_COMPLETED, result)
        self.assertIn("Install folder: c:\\Games\\Mirelune\\  (--folder)", result.out)
        with open(os.path.join(target, "Setup.log"), "rb") as log:
            self.assertIn(b"F\tc:\\Games\\Mirelune\\data\\extra.dat\r\n", log.read())

    def test_a_missing_folder_from_the_registry_names_the_option(self):
        self.make_prefix({self.PRODUCT: {"Directory": "C:\\\\Nowhere\\\\"}}, "win32")
        result = self.run_program(["--yes"])
        self.assertEqual(result.code, EXIT_SETUP, result)
        self.assertIn("does not exist", result.err)
        self.assertIn("--folder", result.err)

    def test_without_a_prefix_the_option_is_named(self):
        for name, env in [("WINEPREFIX without a prefix", {"WINEPREFIX": os.path.join(self.root, "none")}),
                          ("no WINEPREFIX, no ~/.wine", {"WINEPREFIX": None, "HOME": self.root})]:
            with self.subTest(name):
                for key, value in env.items():
                    if value is None:
                        self.env.pop(key, None)
                    else:
                        self.env[key] = value
                result = self.run_program(["--yes"])
                self.assertEqual(result.code, EXIT_SETUP, result)
                self.assertIn("--folder", result.err)
                self.assertNotIn(RUN_CONFIRM, result.out)


@unittest.skipIf(WINE, "the Linux build with the game in a Wine or Proton prefix")
class LinuxPlayerTest(Scratch):
    """The game installed in a Wine or Proton prefix that the test lays out, as
    a player on Linux updates it. The folder text, and so every Setup.log line,
    is the game's own Windows path, whether the folder comes from --folder as a
    Linux path or from the prefix's registry: byte for byte what updater.exe
    writes under Wine for the same folder (scripts/gui-e2e.sh compares the two
    in a real prefix)."""

    GAME = "C:\\\\Games\\\\Mirelune\\\\"  # as system.reg escapes C:\Games\Mirelune\

    def setUp(self):
        super().setUp()
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        self.env["HOME"] = self.home
        for variable in ("XDG_DATA_HOME", "XDG_CONFIG_HOME"):
            self.env.pop(variable, None)
        with open(os.path.join(self.install, "Setup.log"), "rb") as log:
            self.log_before = log.read()

    def make_prefix(self, path, drives=None, directory=None, view="", arch="win64"):
        """A prefix at path: drive links (letter: target; C: to drive_c by
        default) and system.reg with the game's "Directory" when given, in
        the prefix's own view or under Wow6432Node."""
        os.makedirs(os.path.join(path, "drive_c"), exist_ok=True)
        os.makedirs(os.path.join(path, "dosdevices"), exist_ok=True)
        for letter, target in (drives or {"c": "../drive_c"}).items():
            os.symlink(target, os.path.join(path, "dosdevices", letter + ":"))
        lines = ["WINE REGISTRY Version 2", ";; All keys relative to \\\\Machine", "", f"#arch={arch}", ""]
        if directory is not None:
            lines += [f"[Software\\\\{view}Tavenor\\\\Mirelune] 1700000000", f'"Directory"="{directory}"', ""]
        with open(os.path.join(path, "system.reg"), "w", encoding="utf-8") as file:
            file.write("\n".join(lines) + "\n")
        return path

    def place_game(self, folder):
        os.makedirs(os.path.dirname(folder), exist_ok=True)
        shutil.copytree(self.install, folder)
        return folder

    def assert_updated(self, folder, folder_text, result):
        """The sample's update reached folder, and Setup.log got its two lines with folder_text."""
        self.assertEqual(result.code, EXIT_COMPLETED, result)
        with open(os.path.join(folder, "data", "extra.dat"), "rb") as extra:
            self.assertEqual(extra.read(), make_sample.EXTRA_FROM_PACK)
        text = folder_text.encode("cp932")
        with open(os.path.join(folder, "Setup.log"), "rb") as log:
            self.assertEqual(log.read(), self.log_before + b"F\t" + text + "docs\\更新履歴.txt".encode("cp932") + b"\r\n"
                             + b"F\t" + text + b"data\\extra.dat\r\n")

    def test_a_linux_folder_becomes_the_games_windows_path(self):
        outside = os.path.join(self.root, "elsewhere", "Mirelune")
        z_form = "Z:" + outside.replace("/", "\\") + "\\"
        cases = [
            # (name, drive links, where the game lies (below the prefix unless absolute), --folder as typed,
            #  folder text, what the output says)
            ("drive C:", None, "drive_c/Games/Mirelune", "{prefix}/drive_c/Games/Mirelune",
             "C:\\Games\\Mirelune\\", "through drive C: of the Wine prefix"),
            ("C: preferred to the root drive", {"c": "../drive_c", "z": "/"}, "drive_c/Games/Mirelune",
             "{prefix}/drive_c/Games/Mirelune/", "C:\\Games\\Mirelune\\", "through drive C:"),
            ("through the drive link", None, "drive_c/Games/Mirelune", "{prefix}/dosdevices/c:/Games/Mirelune",
             "C:\\Games\\Mirelune\\", "through drive C:"),
            ("a second drive", {"c": "../drive_c", "d": "{root}/games"}, "{root}/games/Mirelune",
             "{root}/games/Mirelune", "D:\\Mirelune\\", "through drive D:"),
            ("only on the root drive", {"c": "../drive_c", "z": "/"}, outside, outside, z_form,
             "through drive Z: (the root of the file system)"),
            ("on no drive", None, outside, outside, outside + "/", "on no drive of the Wine prefix"),
        ]
        for name, drives, where, typed, folder_text, said in cases:
            with self.subTest(name):
                shutil.rmtree(os.path.join(self.root, "prefix"), ignore_errors=True)
                shutil.rmtree(os.path.join(self.root, "games"), ignore_errors=True)
                shutil.rmtree(os.path.join(self.root, "elsewhere"), ignore_errors=True)
                prefix = os.path.join(self.root, "prefix")
                fill = lambda text: text.format(prefix=prefix, root=self.root)
                self.make_prefix(prefix, {k: fill(v) for k, v in (drives or {"c": "../drive_c"}).items()})
                where = fill(where)
                folder = self.place_game(where if os.path.isabs(where) else os.path.join(prefix, where))
                self.env["WINEPREFIX"] = prefix
                result = self.run_program(["--folder", fill(typed), "--yes"])
                self.assert_updated(folder, folder_text, result)
                self.assertIn(f"Install folder: {folder_text}  (", result.out)
                self.assertIn(said, result.out)

    def test_without_a_prefix_the_linux_path_stays_and_the_output_says_so(self):
        for name, env in [("WINEPREFIX naming nothing", {"WINEPREFIX": os.path.join(self.root, "none")}),
                          ("no WINEPREFIX, no ~/.wine", {"WINEPREFIX": None})]:
            with self.subTest(name):
                shutil.rmtree(self.install)
                make_sample.write(self.root)
                for key, value in env.items():
                    if value is None:
                        self.env.pop(key, None)
                    else:
                        self.env[key] = value
                result = self.run_program(["--folder", self.install, "--yes"])
                self.assert_updated(self.install, self.install + "/", result)
                self.assertIn(f"Install folder: {self.install}/  (--folder)", result.out)
                self.assertIn("note: the folder text is the Linux path", result.out)
                self.assertIn("there is no Wine prefix at", result.out)

    def test_the_default_prefix_is_home_wine(self):
        self.env.pop("WINEPREFIX", None)
        prefix = self.make_prefix(os.path.join(self.home, ".wine"))
        folder = self.place_game(os.path.join(prefix, "drive_c", "Games", "Mirelune"))
        result = self.run_program(["--folder", folder, "--yes"])
        self.assert_updated(folder, "C:\\Games\\Mirelune\\", result)

    def test_prefix_dir_serves_the_registry_and_the_drives(self):
        # WINEPREFIX names another prefix with a game of its own at the same
        # Windows path: --prefix wins for the folder and for every file.
        other = self.make_prefix(os.path.join(self.root, "other"), directory=self.GAME)
        other_game = self.place_game(os.path.join(other, "drive_c", "Games", "Mirelune"))
        self.env["WINEPREFIX"] = other
        untouched = snapshot(other_game)
        steam_app = os.path.join(self.root, "steamapps", "compatdata", "4242")
        chosen = self.make_prefix(os.path.join(steam_app, "pfx"), directory=self.GAME, view="Wow6432Node\\\\")
        folder = self.place_game(os.path.join(chosen, "drive_c", "Games", "Mirelune"))
        cases = [("from the registry", chosen, []),
                 ("--folder as a Linux path", chosen, ["--folder", folder]),
                 ("a Proton prefix folder", steam_app, [])]
        for name, given, extra in cases:
            with self.subTest(name):
                shutil.rmtree(folder)
                self.place_game(folder)
                result = self.run_program(["--prefix", given, "--yes"] + extra)
                self.assert_updated(folder, "C:\\Games\\Mirelune\\", result)
                self.assertIn(f"Wine prefix:    {chosen}  (--prefix)", result.out)
                if given == steam_app:
                    self.assertIn("is a Proton prefix", result.out)
                self.assertEqual(snapshot(other_game), untouched, "the other prefix is not touched")

    def lay_out(self, layout, directory):
        """A home folder as a launcher leaves it, with the game's prefix; returns the prefix."""
        home = self.home
        if layout == "Steam":
            steam = os.path.join(home, ".local", "share", "Steam")
            library = os.path.join(self.root, "SteamLibrary")
            os.makedirs(os.path.join(steam, "steamapps"))
            with open(os.path.join(steam, "steamapps", "libraryfolders.vdf"), "w") as vdf:
                vdf.write('"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n\t"1"\n\t{\n\t\t"path"\t\t"%s"\n'
                          '\t\t"apps"\n\t\t{\n\t\t\t"3141592"\t\t"0"\n\t\t}\n\t}\n}\n' % (steam, library))
            os.makedirs(os.path.join(home, ".steam"))
            os.symlink(steam, os.path.join(home, ".steam", "steam"))
            self.make_prefix(os.path.join(steam, "steamapps", "compatdata", "228980", "pfx"))  # another game's
            return self.make_prefix(os.path.join(library, "steamapps", "compatdata", "3141592", "pfx"),
                                    directory=directory, view="Wow6432Node\\\\")
        if layout == "Flatpak Steam":
            steam = os.path.join(home, ".var", "app", "com.valvesoftware.Steam", ".local", "share", "Steam")
            return self.make_prefix(os.path.join(steam, "steamapps", "compatdata", "3141592", "pfx"), directory=directory)
        if layout == "Lutris":
            prefix = os.path.join(home, "Games", "mirelune")
            games = os.path.join(home, ".config", "lutris", "games")
            os.makedirs(games)
            with open(os.path.join(games, "mirelune-1700000000.yml"), "w") as config:
                config.write(f"game:\n  exe: {prefix}/drive_c/Games/Mirelune/Mirelune.exe\n  prefix: {prefix}\n"
                             "game_slug: mirelune\nname: Mirelune\nrunner: wine\n")
            return self.make_prefix(prefix, directory=directory, arch="win32")
        if layout == "Bottles":
            return self.make_prefix(os.path.join(home, ".local", "share", "bottles", "bottles", "Mirelune"),
                                    directory=directory)
        if layout == "Heroic":
            prefix = os.path.join(home, "Games", "Heroic", "Prefixes", "default", "Mirelune")
            configs = os.path.join(home, ".config", "heroic", "GamesConfig")
            os.makedirs(configs)
            with open(os.path.join(configs, "Mirelune.json"), "w") as config:
                json.dump({"Mirelune": {"winePrefix": prefix, "wineVersion": {"type": "wine"}}}, config)
            return self.make_prefix(prefix, directory=directory)
        raise ValueError(layout)

    def test_prefix_auto_finds_the_game_in_each_launchers_layout(self):
        # WINEPREFIX names a prefix with the same files but no registry value:
        # the prefix found serves the files too, and this one stays untouched.
        other = self.make_prefix(os.path.join(self.root, "other"))
        other_game = self.place_game(os.path.join(other, "drive_c", "Games", "Mirelune"))
        untouched = snapshot(other_game)
        self.env["WINEPREFIX"] = other
        for layout, with_folder in [("Steam", False), ("Steam", True), ("Flatpak Steam", False), ("Lutris", False),
                                    ("Bottles", True), ("Heroic", False)]:
            with self.subTest(layout=layout, with_folder=with_folder):
                shutil.rmtree(self.home)
                os.makedirs(self.home)
                shutil.rmtree(os.path.join(self.root, "SteamLibrary"), ignore_errors=True)
                prefix = self.lay_out(layout, self.GAME)
                folder = self.place_game(os.path.join(prefix, "drive_c", "Games", "Mirelune"))
                extra = ["--folder", folder] if with_folder else []
                result = self.run_program(["--prefix", "auto", "--yes"] + extra)
                self.assert_updated(folder, "C:\\Games\\Mirelune\\", result)
                self.assertIn(f"Wine prefix:    {prefix}  (--prefix auto: ", result.out)
                self.assertEqual(snapshot(other_game), untouched)

    def test_prefix_auto_with_several_prefixes_lists_them_and_one_is_chosen(self):
        self.env["WINEPREFIX"] = os.path.join(self.root, "no-prefix")
        steam = self.lay_out("Steam", self.GAME)
        wine = self.make_prefix(os.path.join(self.home, ".wine"), directory="D:\\\\Old\\\\")
        before = snapshot(self.install)
        result = self.run_program(["--prefix", "auto", "--yes"])
        self.assertEqual(result.code, EXIT_SETUP, result)
        self.assertIn("found 2 prefixes", result.err)
        self.assertIn(f"{steam}  (Steam app 3141592): C:\\Games\\Mirelune\\", result.err)
        self.assertIn(f"{wine}  (~/.wine): D:\\Old\\", result.err)
        self.assertIn("--prefix DIR", result.err)
        self.assertNotIn(RUN_CONFIRM, result.out)
        folder = self.place_game(os.path.join(steam, "drive_c", "Games", "Mirelune"))
        self.assert_updated(folder, "C:\\Games\\Mirelune\\", self.run_program(["--prefix", steam, "--yes"]))
        self.assertEqual(snapshot(self.install), before)

    def test_prefix_auto_without_a_prefix_names_where_it_looked(self):
        self.env["WINEPREFIX"] = os.path.join(self.root, "no-prefix")
        self.make_prefix(os.path.join(self.home, ".wine"))  # a prefix without the game
        os.makedirs(os.path.join(self.home, ".local", "share", "Steam", "steamapps"))
        with open(os.path.join(self.home, ".local", "share", "Steam", "steamapps", "libraryfolders.vdf"), "w") as vdf:
            vdf.write('"libraryfolders" { "0" { "path" ')
        result = self.run_program(["--prefix", "auto", "--yes"])
        self.assertEqual(result.code, EXIT_SETUP, result)
        for mentioned in ("found no Wine or Proton prefix", "Looked through:", os.path.join(self.home, ".wine"),
                          "Not there:", "Lutris", "Bottles", "Heroic", "com.valvesoftware.Steam",
                          "libraryfolders.vdf: it is malformed", "--folder DIR"):
            self.assertIn(mentioned, result.err)

    def test_damaged_registries_and_bad_prefixes_get_a_clear_message(self):
        prefix = self.make_prefix(os.path.join(self.root, "prefix"))
        registry = os.path.join(prefix, "system.reg")

        def damaged():
            with open(registry, "wb") as file:
                file.write(b"\x00\x01garbage")

        def huge():
            with open(registry, "wb") as file:
                file.truncate(300 << 20)  # sparse

        def pipe():
            os.mkfifo(registry)

        def looping():
            os.symlink(registry, registry)

        for name, spoil, mentioned in [("damaged", damaged, "not a Wine registry file"), ("huge", huge, "MiB"),
                                       ("a named pipe", pipe, "not a regular file"), ("a link that loops", looping, "loops")]:
            with self.subTest(name):
                if os.path.lexists(registry):
                    os.remove(registry)
                spoil()
                for args in (["--yes"], ["--prefix", prefix, "--yes"]):
                    self.env["WINEPREFIX"] = prefix
                    result = self.run_program(args)
                    self.assertEqual(result.code, EXIT_SETUP, result)
                    self.assertIn("cannot be read", result.err)
                    self.assertIn(mentioned, result.err)
        for name, given, mentioned in [("missing", os.path.join(self.root, "none"), "there is no folder"),
                                       ("a file", os.path.join(self.install, "config.ini"), "is not a folder"),
                                       ("no prefix", self.install, "is not a Wine prefix"),
                                       ("empty", "", "needs a folder, or auto")]:
            with self.subTest(name):
                result = self.run_program(["--prefix", given, "--yes"])
                self.assertEqual(result.code, EXIT_SETUP, result)
                self.assertIn(mentioned, result.err)


@unittest.skipUnless(WINE, "the Windows build has no prefix to choose")
class WindowsPrefixOptionTest(Scratch):
    def test_prefix_is_refused_on_windows(self):
        result = self.run_program(self.folder_args() + ["--prefix", "auto", "--yes"])
        self.assertEqual(result.code, EXIT_SETUP, result)
        self.assertIn("--prefix is for Linux", result.err)
        self.assertNotIn(RUN_CONFIRM, result.out)


@unittest.skipUnless(WINE, "the Windows build reads the registry itself")
class RegistryTest(Scratch):
    KEY = "HKLM\\SOFTWARE\\Tavenor\\Mirelune"

    def reg(self, *args):
        subprocess.run(["wine", "reg"] + list(args), env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False, timeout=120)

    def test_the_directory_value_is_the_install_folder(self):
        folder = program_path(self.install) + "\\"
        # The program's own view, and the 32-bit view where a 32-bit installer keeps the key.
        for view in ([], ["/reg:32"]):
            with self.subTest(view=view):
                self.reg("add", self.KEY, "/v", "Directory", "/t", "REG_SZ", "/d", folder, "/f", *view)
                self.addCleanup(self.reg, "delete", self.KEY, "/f", *view)
                result = self.run_program(["--check"])
                self.assertEqual(result.code, EXIT_COMPLETED, result)
                self.assertIn(f"Install folder: {folder}  (value \"Directory\"", result.out)
                self.reg("delete", self.KEY, "/f", *view)


@unittest.skipIf(WINE, "checks the committed sample, not the program")
class SampleFilesTest(unittest.TestCase):
    def test_the_committed_sample_is_what_make_sample_writes(self):
        with tempfile.TemporaryDirectory() as target:
            make_sample.write(target)
            for folder in ("install", "bundle"):
                comparison = filecmp.dircmp(os.path.join(ROOT, "examples", folder), os.path.join(target, folder))
                self.assertEqual(_differences(comparison), [], folder)


def _differences(comparison):
    found = comparison.left_only + comparison.right_only + comparison.diff_files + comparison.funny_files
    for sub in comparison.subdirs.values():
        found += _differences(sub)
    # dircmp compares shallowly (size and time); compare the bytes too.
    for name in comparison.common_files:
        if not filecmp.cmp(os.path.join(comparison.left, name), os.path.join(comparison.right, name), shallow=False):
            found.append(name)
    return found


if __name__ == "__main__":
    program_harness.main()
