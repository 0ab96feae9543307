#!/usr/bin/env python3
"""Writes the sample of examples/: an installed game and an update bundle.

    tools/make_sample.py [TARGET]     (default: examples/ beside this folder)

The install folder holds loose files, two HRV001 archives and a Setup.log;
the bundle holds UpDate.lst, a pack and loose update files. Running the
bundle's list on the install folder exercises every kind of row: files
created, overwritten and left unchanged; archive entries added, redirected
and left unchanged; a source in the pack winning over a loose file of the
same name. The output is the same byte for byte on every run, so the
committed files can be checked against this program.
"""

import os
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hrv001  # noqa: E402

SJIS = "cp932"


def bitmap(width: int, height: int, colour: tuple) -> bytes:
    """A tiny 24-bit BMP of one colour (rows padded to 4 bytes)."""
    row = bytes(colour[::-1]) * width
    row += b"\0" * ((4 - len(row) % 4) % 4)
    pixels = row * height
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + pixels


def crlf(text: str, encoding: str = SJIS) -> bytes:
    return text.replace("\n", "\r\n").encode(encoding)


# --- The installed game (version 1.0) ------------------------------------

INSTALLED_CONFIG = crlf("[Game]\nVersion=1.0.0\nScreen=800x600\nVoice=On\n")
README = crlf("Mirelune\n\nThank you for playing. See docs\\manual.txt for the controls.\n")
MANUAL = crlf("Controls\n\nEnter: advance text\nEsc: menu\n")
INSTALLED_BGM = b"BGM1" + bytes(range(64))
VOICE = b"VOC1" + bytes(range(255, 191, -1))
TITLE_OLD = bitmap(2, 2, (0x20, 0x30, 0x80))
CHARA01 = bitmap(2, 3, (0xF0, 0xC0, 0xA0))
CHARA02 = bitmap(3, 2, (0x60, 0x90, 0x40))
OPENING = crlf("# opening\nshow title\nplay bgm\n")
ENDING_OLD = crlf("# ending\nshow staff\n")

SETUP_LOG = crlf(
    "F\tC:\\Program Files\\Tavenor\\Mirelune\\config.ini\n"
    "F\tC:\\Program Files\\Tavenor\\Mirelune\\readme.txt\n"
    "F\tC:\\Program Files\\Tavenor\\Mirelune\\docs\\manual.txt\n"
    "F\tC:\\Program Files\\Tavenor\\Mirelune\\data\\bgm.dat\n"
    "F\tC:\\Program Files\\Tavenor\\Mirelune\\data\\voice.dat\n"
    "F\tC:\\Program Files\\Tavenor\\Mirelune\\data\\graphic.hrv\n"
    "F\tC:\\Program Files\\Tavenor\\Mirelune\\data\\script.hrv\n")

# --- The update (version 1.1) ----------------------------------------------

UPDATED_CONFIG = crlf("[Game]\nVersion=1.1.0\nScreen=800x600\nVoice=On\nTextSpeed=Normal\n")
HISTORY = crlf("更新履歴\n\n1.1.0  タイトル画面とエンディングを修正しました。\n")
UPDATED_BGM = b"BGM1" + bytes(range(64, 160))
EXTRA_FROM_PACK = b"EXT1 from the pack\r\n"
EXTRA_LOOSE = b"EXT0 loose copy, loses to the pack\r\n"
TITLE_NEW = bitmap(2, 2, (0xE0, 0x40, 0x60))
EVENT05 = bitmap(4, 2, (0x10, 0xA0, 0xA0))
ENDING_NEW = crlf("# ending\nshow staff\nshow epilogue\n")

UPDATE_LIST = crlf(
    "; Mirelune 1.1.0 update (Shift-JIS, CR LF)\n"
    "; Loose update files beside this list\n"
    "C\tconfig.ini\n"
    "C\treadme.txt\n"
    "C\tdocs\\更新履歴.txt\n"
    "R\tdata\\bgm.dat\n"
    "R\tdata\\voice.dat\n"
    "; From here on sources come from the pack first\n"
    "P\tpatch.hrv\n"
    "C\tdata\\extra.dat\n"
    "I\tdata\\graphic.hrv\ttitle.bmp\n"
    "I\tdata\\graphic.hrv\tchara01.bmp\n"
    "I\tdata\\graphic.hrv\tevent05.bmp\n"
    "; Back to loose files; the script archive is not checked before the run\n"
    "P\n"
    "N\n"
    "I\tdata\\script.hrv\tending_v2.txt\tending.txt\n"
    "E\n")


def files():
    """Every file of the sample: relative path (with /) to content."""
    sample = {
        "install/config.ini": INSTALLED_CONFIG,
        "install/readme.txt": README,
        "install/Setup.log": SETUP_LOG,
        "install/docs/manual.txt": MANUAL,
        "install/data/bgm.dat": INSTALLED_BGM,
        "install/data/voice.dat": VOICE,
        "install/data/graphic.hrv": hrv001.build([
            (b"title.bmp", TITLE_OLD), (b"chara01.bmp", CHARA01), (b"chara02.bmp", CHARA02)]),
        "install/data/script.hrv": hrv001.build([
            (b"opening.txt", OPENING), (b"ending.txt", ENDING_OLD)]),
        "bundle/UpDate.lst": UPDATE_LIST,
        "bundle/config.ini": UPDATED_CONFIG,
        "bundle/readme.txt": README,
        "bundle/docs/更新履歴.txt": HISTORY,
        "bundle/data/bgm.dat": UPDATED_BGM,
        "bundle/data/voice.dat": VOICE,
        "bundle/data/extra.dat": EXTRA_LOOSE,
        "bundle/ending_v2.txt": ENDING_NEW,
        "bundle/patch.hrv": hrv001.build([
            (b"data\\extra.dat", EXTRA_FROM_PACK), (b"title.bmp", TITLE_NEW),
            (b"chara01.bmp", CHARA01), (b"event05.bmp", EVENT05)]),
    }
    return sample


def write(target: str) -> None:
    for folder in ("install", "bundle"):
        shutil.rmtree(os.path.join(target, folder), ignore_errors=True)
    for relative, content in sorted(files().items()):
        path = os.path.join(target, *relative.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content)


def main() -> int:
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "examples")
    write(os.path.abspath(target))
    return 0


if __name__ == "__main__":
    sys.exit(main())
