#!/usr/bin/env python3
"""Writes update cases for comparing the native program with the Windows one.

    tools/make_differential_cases.py TARGET [COUNT] [SEED]

Each case TARGET/caseN holds an install folder (install/) and an update
bundle (bundle/). Names on disk are the UTF-8 of the characters, as Wine
stores them under a Japanese setup; the list and the archive entry names are
Shift-JIS. Every case mixes Japanese names (among them characters whose
second Shift-JIS byte is 0x5C), names whose ASCII letters differ in case
between the list and the disk, archives with entries added, redirected and
left alone, packs selected by P rows, E and N rows, and a Setup.log.
The same COUNT and SEED give the same cases byte for byte.
"""

import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hrv001  # noqa: E402

SJIS = "cp932"

# Characters whose second byte is 0x5C, and other Japanese text.
TRICKY = ["表", "ソ", "能", "十", "予", "申", "暴", "貼", "構"]
WORDS = ["画像", "音楽", "台本", "設定", "背景", "効果音", "立ち絵", "データ"]


def sjis(text: str) -> bytes:
    return text.encode(SJIS)


def write(path: str, data: bytes) -> None:
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def japanese_name(rng: random.Random, extension: str) -> str:
    return rng.choice(WORDS) + rng.choice(TRICKY) + str(rng.randrange(100)) + extension


def blob(rng: random.Random, low: int = 0, high: int = 3000) -> bytes:
    return bytes(rng.randrange(256) for _ in range(rng.randrange(low, high)))


def swap_case(rng: random.Random, text: str) -> str:
    return "".join(c.swapcase() if c.isascii() and c.isalpha() and rng.random() < 0.5 else c for c in text)


def make_case(root: str, rng: random.Random) -> None:
    install = os.path.join(root, "install")
    bundle = os.path.join(root, "bundle")
    lines = []

    def disk(folder: str, relative: str) -> str:
        return os.path.join(folder, *relative.split("\\"))

    # Folders of the game, one of them with a tricky Japanese name.
    japanese_folder = rng.choice(WORDS) + rng.choice(TRICKY)
    folders = ["data", "Data2", japanese_folder]
    for folder in folders:
        os.makedirs(disk(install, folder), exist_ok=True)

    # Loose files: overwritten, unchanged, created (in a folder named in another case).
    for index in range(rng.randrange(3, 7)):
        folder = rng.choice(folders)
        base = japanese_name(rng, ".dat") if rng.random() < 0.5 else f"File{index}.Dat"
        name = f"{folder}\\{base}"
        content = blob(rng)
        kind = rng.choice(["overwrite", "unchanged", "create", "replace"])
        if kind != "create":
            # On disk the ASCII letters of the name are lower case; the list spells them otherwise.
            write(disk(install, f"{folder}\\{base.lower()}"), content if kind == "unchanged" else blob(rng))
        write(disk(bundle, name), content)
        letter = "R" if kind == "replace" else "C"
        lines.append(f"{letter}\t{swap_case(rng, name)}")

    # A created file whose name is all Japanese, in the game's Japanese folder.
    created = japanese_folder + "\\" + japanese_name(rng, ".txt")
    write(disk(bundle, created), "新しいファイル\r\n".encode(SJIS))
    lines.append(f"C\t{created}")

    # The game's archive with ASCII and Japanese entry names.
    entries = [(b"bg\\title.bmp", blob(rng)), (sjis("台本\\序章.txt"), blob(rng)),
               (b"se\\Click.wav", blob(rng)), (sjis(japanese_name(rng, ".bin")), blob(rng))]
    write(disk(install, "data\\game.hrv"), hrv001.build(entries))

    # Loose sources for insert rows: redirect (case-folded entry name), unchanged, add.
    write(disk(bundle, "title.bmp"), blob(rng, 1))
    lines.append("I\tDATA\\GAME.HRV\ttitle.bmp\tBG\\TITLE.BMP")
    write(disk(bundle, "click.wav"), entries[2][1])
    lines.append("I\tdata\\game.hrv\tclick.wav\tse\\click.wav")
    added = japanese_name(rng, ".bin")
    write(disk(bundle, added), blob(rng, 1))
    lines.append(f"I\tdata\\game.hrv\t{added}\t追加\\{added}")

    # A pack: its entries win over loose files of the same name.
    pack_entries = [(b"title.bmp", blob(rng, 1)), (sjis("台本\\終章.txt"), blob(rng, 1)),
                    (b"Patch\\Fix.Dat", blob(rng, 1))]
    write(disk(bundle, "patch.hrv"), hrv001.build(pack_entries))
    lines.append("P\tpatch.hrv")
    lines.append("I\tdata\\game.hrv\ttitle.bmp")
    lines.append("I\tdata\\game.hrv\t台本\\終章.txt")
    os.makedirs(disk(install, "patch"), exist_ok=True)
    lines.append("C\tPATCH\\fix.dat")

    # Back to disk; a second archive exempted from the checks, then checks on again.
    lines.append("P")
    second = [(b"a.txt", b"A"), (sjis("表示.txt"), blob(rng))]
    write(disk(install, "Data2\\sub.hrv"), hrv001.build(second))
    write(disk(bundle, "a2.txt"), blob(rng, 1))
    lines.append("N")
    lines.append("I\tdata2\\SUB.hrv\ta2.txt\tA.TXT")
    lines.append("E")

    log = "F\tC:\\Games\\Mirelune\\data\\game.hrv\r\n".encode(SJIS)
    if rng.random() < 0.5:
        log += b"\x1a"
    write(disk(install, "Setup.log"), log)

    list_text = "; differential case\r\n" + "\r\n".join(lines) + "\r\n"
    write(os.path.join(bundle, "UpDate.lst"), list_text.encode(SJIS))


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    target = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    for number in range(count):
        make_case(os.path.join(target, f"case{number}"), random.Random(seed * 1000 + number))
    return 0


if __name__ == "__main__":
    sys.exit(main())
