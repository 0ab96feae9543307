"""Seeded synthetic game installs and update bundles, for benchmarks and tools.

A game version is a model: loose files and "HRV001" archives, each file's
content described by a seed and a size (`Blob`), so that versions are cheap to
derive from each other and big files are only ever produced in pieces. The
same seed always gives the same bytes.

    install = make_install(InstallSpec(), seed=1)
    target = derive_version(install, ChangeSpec(), seed=2)      # the next version
    write_install(install, "out/install")
    write_install(target, "out/target")

An update bundle for one version pair (`make_bundle`) lists rows of every kind
the updater knows: C and R rows over loose files, I rows into archives, P rows
selecting packs that carry some of the sources, and E/N rows. Besides the
bundle it writes a floor plan: the reads and writes that any implementation
must do to apply the bundle, one operation a line (see benchmarks/update_floor.cpp).

Command line (each case is written to OUTDIR/install, OUTDIR/bundle and
OUTDIR/floor.plan):

    synthetic_game.py whole OUTDIR [--seed N] [--no-inserts]
    synthetic_game.py existing OUTDIR --rows N
    synthetic_game.py new-files OUTDIR --rows N
    synthetic_game.py small-files OUTDIR [--files N] [--new N] [--no-inserts]
    synthetic_game.py archive OUTDIR --entries N [--rows N] [--names beside|grouped]
    synthetic_game.py big OUTDIR [--mebibytes N]

Only the standard library is used.
"""

from __future__ import annotations

import argparse
import dataclasses
import hashlib
import math
import os
import random
import shutil
import struct
import sys
from typing import Dict, Iterator, List, Optional, Sequence, Tuple

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hrv001  # noqa: E402

CHUNK = 64 * 1024
POOL_SIZE = 8 * 1024 * 1024

# --- Contents ---------------------------------------------------------------


class Pool:
    """Random bytes that contents are cut from: one pool per seed, so that
    hundreds of megabytes cost memory copies instead of random numbers."""

    _pools: Dict[int, bytes] = {}

    @classmethod
    def get(cls, seed: int) -> bytes:
        pool = cls._pools.get(seed)
        if pool is None:
            rng = random.Random(seed)
            pool = b"".join(rng.randbytes(1 << 20) for _ in range(POOL_SIZE >> 20))
            cls._pools[seed] = pool
        return pool


@dataclasses.dataclass(frozen=True)
class Blob:
    """A file's content: `size` bytes determined by `seed`, with optional
    patches (offset, bytes) laid over them."""

    seed: int
    size: int
    patches: Tuple[Tuple[int, bytes], ...] = ()
    pool_seed: int = 0

    def _chunk(self, index: int) -> bytearray:
        """Chunk `index` without the patches."""
        pool = Pool.get(self.pool_seed)
        length = min(CHUNK, self.size - index * CHUNK)
        digest = hashlib.blake2b(struct.pack("<QQ", self.seed, index), digest_size=8).digest()
        start = int.from_bytes(digest, "little") % (len(pool) - CHUNK)
        data = bytearray(pool[start:start + length])
        # The content's seed and the chunk's number in its first bytes, so
        # that no two chunks of different contents are equal by chance.
        stamp = struct.pack("<QI", self.seed & 0xFFFFFFFFFFFFFFFF, index)[:length]
        data[:len(stamp)] = stamp
        return data

    def pieces(self, piece: int = 1 << 20) -> Iterator[bytes]:
        done = 0
        index = 0
        buffer = bytearray()
        while done < self.size:
            data = self._chunk(index)
            length = len(data)
            for offset, patch in self.patches:
                lo = max(offset, done)
                hi = min(offset + len(patch), done + length)
                if lo < hi:
                    data[lo - done:hi - done] = patch[lo - offset:hi - offset]
            buffer += data
            done += length
            index += 1
            if len(buffer) >= piece:
                yield bytes(buffer)
                buffer.clear()
        if buffer or self.size == 0:
            yield bytes(buffer)

    def data(self) -> bytes:
        return b"".join(self.pieces())

    def write_to(self, path: str) -> None:
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        with open(path, "wb") as out:
            for piece in self.pieces():
                out.write(piece)

    def with_byte_changed(self, rng: random.Random) -> "Blob":
        """The same length with one byte different (the worst case for a
        comparison that stops at the first difference: late in the file)."""
        if self.size == 0:
            return Blob(self.seed ^ 0x5A5A, 1, (), self.pool_seed)
        offset = self.size - 1 - int(rng.random() * min(self.size, 4096))
        original = self.byte_at(offset)
        return dataclasses.replace(self, patches=self.patches + ((offset, bytes([original ^ 0xFF])),))

    def byte_at(self, offset: int) -> int:
        for patch_offset, patch in reversed(self.patches):
            if patch_offset <= offset < patch_offset + len(patch):
                return patch[offset - patch_offset]
        index, within = divmod(offset, CHUNK)
        return self._chunk(index)[within]


# --- Game versions ---------------------------------------------------------


@dataclasses.dataclass
class Archive:
    """An archive as the game ships it: entries in index order, each name
    (Shift-JIS bytes) with its content. `names` is "beside" (each name right
    before its data, as appends leave them) or "grouped" (all names together
    after the header, as packing tools write them)."""

    entries: List[Tuple[bytes, Blob]]
    names: str = "beside"

    def build(self) -> bytes:
        if self.names == "beside":
            return hrv001.build((name, blob.data()) for name, blob in self.entries)
        return build_grouped(self.entries)


def build_grouped(entries: Sequence[Tuple[bytes, Blob]]) -> bytes:
    """Header, all names, all data, then the index."""
    names = bytearray()
    name_offsets = []
    position = hrv001.HEADER.size
    for name, _ in entries:
        name_offsets.append(position + len(names))
        names += name + b"\0"
    position += len(names)
    data = bytearray()
    records = []
    for (name, blob), name_offset in zip(entries, name_offsets):
        records.append(hrv001.RECORD.pack(name_offset, len(name) + 1, position + len(data), blob.size, 0))
        data += blob.data()
    index_offset = position + len(data)
    index = b"".join(records)
    header = hrv001.HEADER.pack(hrv001.MAGIC, b"\0" * 10, index_offset, len(index))
    return header + bytes(names) + bytes(data) + index


@dataclasses.dataclass
class Install:
    """One version of the game: loose files by their path as the update list
    spells it (backslashes, Shift-JIS bytes), archives likewise, and the lines
    of the install log."""

    files: Dict[bytes, Blob]
    archives: Dict[bytes, Archive]
    setup_log: bytes = b""


@dataclasses.dataclass
class InstallSpec:
    loose_files: int = 1994
    loose_mebibytes: int = 340
    # A few big files (movies, music) among the loose ones, in MiB.
    big_files: Tuple[int, ...] = (40, 24, 16, 12, 8)
    archives: Tuple[Tuple[str, int, int], ...] = (
        # name, entries, mean entry size in bytes
        ("data\\system.hrv", 1000, 8192),
        ("data\\chara.hrv", 4000, 8192),
        ("data\\event.hrv", 8000, 4096),
        ("data\\voice.hrv", 20000, 3072),
    )
    names: str = "beside"
    folders: int = 40
    # Share of names in Japanese (Shift-JIS), as real games have some.
    japanese: float = 0.05


FOLDER_WORDS = ["bgm", "se", "voice", "movie", "image", "chara", "event", "map", "font", "script",
                "system", "ui", "effect", "battle", "title", "save", "config", "sound", "bg", "cg"]
JAPANESE_WORDS = ["立ち絵", "背景", "効果音", "台詞", "表示", "ソフト", "能力", "予告"]


def sjis(text: str) -> bytes:
    return text.encode("cp932")


def disk_path(name: bytes) -> str:
    """The file-system path (UTF-8, slashes) of a name as the list spells it."""
    return name.decode("cp932").replace("\\", "/")


def lognormal_sizes(rng: random.Random, count: int, total: int, sigma: float = 1.4,
                    lowest: int = 64, highest: int = 8 << 20) -> List[int]:
    if count == 0:
        return []
    raw = [rng.lognormvariate(0.0, sigma) for _ in range(count)]
    scale = total / sum(raw)
    sizes = [min(highest, max(lowest, int(r * scale))) for r in raw]
    # Clipping moved the total; spread the difference over the middle sizes.
    missing = total - sum(sizes)
    adjustable = [i for i, s in enumerate(sizes) if lowest < s < highest]
    for i in adjustable:
        if missing == 0:
            break
        step = max(-sizes[i] + lowest, min(highest - sizes[i], missing // max(1, len(adjustable))))
        sizes[i] += step
        missing -= step
    return sizes


def loose_name(rng: random.Random, index: int, folder: str, japanese: bool) -> bytes:
    if japanese:
        word = JAPANESE_WORDS[index % len(JAPANESE_WORDS)]
        return sjis(f"data\\{folder}\\{word}{index:05d}.dat")
    extension = rng.choice(["dat", "bin", "ogg", "png", "txt", "scr"])
    return sjis(f"data\\{folder}\\file{index:05d}.{extension}")


def entry_name(archive_index: int, index: int, japanese: bool) -> bytes:
    folder = ["sys", "face", "ev", "vo"][archive_index % 4]
    if japanese:
        return sjis(f"{folder}\\{JAPANESE_WORDS[index % len(JAPANESE_WORDS)]}{index:06d}.bin")
    return sjis(f"{folder}\\{index // 500:03d}\\{folder}{index:06d}.bin")


def make_install(spec: InstallSpec, seed: int) -> Install:
    rng = random.Random(seed)
    seeds = iter(range(seed * 10_000_000 + 1, seed * 10_000_000 + 9_000_000))
    folders = [f"{FOLDER_WORDS[i % len(FOLDER_WORDS)]}{i // len(FOLDER_WORDS):02d}" for i in range(spec.folders)]
    small_total = max(0, spec.loose_mebibytes - sum(spec.big_files)) << 20
    small_count = spec.loose_files - len(spec.big_files)
    sizes = lognormal_sizes(rng, small_count, small_total) + [mib << 20 for mib in spec.big_files]
    files: Dict[bytes, Blob] = {}
    for index, size in enumerate(sizes):
        folder = folders[index % len(folders)] if index < small_count else "movie"
        name = loose_name(rng, index, folder, rng.random() < spec.japanese)
        files[name] = Blob(next(seeds), size)
    archives: Dict[bytes, Archive] = {}
    for archive_index, (name, count, mean) in enumerate(spec.archives):
        entry_sizes = lognormal_sizes(rng, count, count * mean, sigma=1.0, lowest=16, highest=1 << 20)
        entries = [(entry_name(archive_index, i, rng.random() < spec.japanese), Blob(next(seeds), size))
                   for i, size in enumerate(entry_sizes)]
        archives[sjis(name)] = Archive(entries, spec.names)
    log = b"".join(b"F\tC:\\Games\\Mirelune\\" + name + b"\r\n" for name in files)
    return Install(files, archives, log)


def write_install(install: Install, root: str) -> None:
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    for name, blob in install.files.items():
        blob.write_to(os.path.join(root, disk_path(name)))
    for name, archive in install.archives.items():
        path = os.path.join(root, disk_path(name))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(archive.build())
    if install.setup_log is not None:
        with open(os.path.join(root, "Setup.log"), "wb") as out:
            out.write(install.setup_log)


# --- Update bundles ----------------------------------------------------------


@dataclasses.dataclass
class Row:
    """One row of the update list and what applying it takes."""

    letter: str                      # C, R, I, P, E, N
    target: bytes = b""              # field 1
    source: bytes = b""              # field 2 of I rows (C and R rows: field 1)
    entry: bytes = b""               # field 3 of I rows
    content: Optional[Blob] = None   # the new content
    pack: Optional[bytes] = None     # the pack the source comes from, if any
    kind: str = ""                   # unchanged, changed, new


@dataclasses.dataclass
class BundleSpec:
    loose_rows: int = 1170           # C and R rows with loose sources
    replace_share: float = 0.15      # of the loose rows over existing files
    insert_rows: Tuple[int, ...] = (80, 160, 220, 320)   # per archive, loose sources
    packs: int = 2
    pack_loose_rows: int = 15        # per pack: C/R rows whose source is in the pack
    pack_insert_rows: int = 10       # per pack: I rows whose source is in the pack
    switch_pairs: int = 26           # N ... E pairs around a few rows
    unchanged: float = 0.5           # share of targets already up to date
    new_share: float = 0.35          # of the rest: new files / entries (C and I only)


def _changed(blob: Blob, rng: random.Random, seeds: Iterator[int]) -> Blob:
    """Another content: half the time the same length with a late byte
    changed, otherwise a new content of another length."""
    if rng.random() < 0.5 and blob.size > 0:
        return blob.with_byte_changed(rng)
    factor = rng.uniform(0.7, 1.4)
    return Blob(next(seeds), max(1, int(blob.size * factor)), (), blob.pool_seed)


def make_bundle_rows(install: Install, spec: BundleSpec, seed: int) -> List[Row]:
    """The rows of a cumulative patch for `install`: some targets are already
    up to date, some change, some are new."""
    rng = random.Random(seed)
    seeds = iter(range(seed * 10_000_000 + 1, seed * 10_000_000 + 9_000_000))
    loose_names = list(install.files)
    rng.shuffle(loose_names)
    taken = iter(loose_names)
    new_index = iter(range(100_000, 200_000))

    def loose_row(pack: Optional[bytes]) -> Row:
        roll = rng.random()
        if roll < spec.unchanged:
            name = next(taken)
            row = Row("C", name, content=install.files[name], kind="unchanged")
        elif roll < spec.unchanged + (1 - spec.unchanged) * spec.new_share:
            folder = rng.choice(sorted({disk_path(n).split("/")[1] for n in loose_names[:50]}))
            name = sjis(f"data\\{folder}\\new{next(new_index):06d}.dat")
            size = int(rng.lognormvariate(0.0, 1.2) * 60_000) + 1
            return Row("C", name, content=Blob(next(seeds), size), kind="new", pack=pack)
        else:
            name = next(taken)
            row = Row("C", name, content=_changed(install.files[name], rng, seeds), kind="changed")
        if rng.random() < spec.replace_share:
            row.letter = "R"
        row.pack = pack
        return row

    archive_names = list(install.archives)
    entry_pools = []
    for name in archive_names:
        positions = list(range(len(install.archives[name].entries)))
        rng.shuffle(positions)
        entry_pools.append(iter(positions))
    source_index = iter(range(1, 1_000_000))

    def insert_row(archive_number: int, pack: Optional[bytes]) -> Row:
        archive_name = archive_names[archive_number]
        archive = install.archives[archive_name]
        source = sjis(f"src\\{archive_number}\\s{next(source_index):06d}.bin")
        roll = rng.random()
        if roll < spec.unchanged:
            name, blob = archive.entries[next(entry_pools[archive_number])]
            return Row("I", archive_name, source, name, blob, pack, "unchanged")
        if roll < spec.unchanged + (1 - spec.unchanged) * spec.new_share:
            name = sjis(f"new\\{archive_number}\\n{next(source_index):06d}.bin")
            size = int(rng.lognormvariate(0.0, 1.0) * 3000) + 1
            return Row("I", archive_name, source, name, Blob(next(seeds), size), pack, "new")
        name, blob = archive.entries[next(entry_pools[archive_number])]
        return Row("I", archive_name, source, name, _changed(blob, rng, seeds), pack, "changed")

    rows: List[Row] = [loose_row(None) for _ in range(spec.loose_rows)]
    for p in range(spec.packs):
        pack = sjis(f"patch\\update{p + 1}.hrv")
        rows.append(Row("P", pack))
        section = [loose_row(pack) for _ in range(spec.pack_loose_rows)]
        section += [insert_row(i % len(archive_names), pack) for i in range(spec.pack_insert_rows)]
        rows += section
    if spec.packs:
        rows.append(Row("P", b""))
    inserts = [insert_row(a, None) for a, count in enumerate(spec.insert_rows[:len(archive_names)])
               for _ in range(count)]
    rng.shuffle(inserts)
    rows += inserts
    # N and E around C rows of the loose part: checks off for a few rows and
    # on again, as publishers do for rows whose checks they do not want.
    for pair in range(spec.switch_pairs):
        at = rng.randrange(1, spec.loose_rows)
        while rows[at].letter in "NE" or rows[at - 1].letter in "NE":
            at = rng.randrange(1, spec.loose_rows)
        rows.insert(at + 1, Row("E"))
        rows.insert(at, Row("N"))
    if spec.switch_pairs:
        rows.append(Row("E"))
    return rows


def list_text(rows: Sequence[Row]) -> bytes:
    lines = [b"; Synthetic update list (generated)"]
    for row in rows:
        if row.letter in "CR":
            lines.append(row.letter.encode() + b"\t" + row.target)
        elif row.letter == "I":
            lines.append(b"I\t" + row.target + b"\t" + row.source + b"\t" + row.entry)
        elif row.letter == "P":
            lines.append(b"P\t" + row.target if row.target else b"P")
        else:
            lines.append(row.letter.encode())
    return b"\r\n".join(lines) + b"\r\n"


def data_stretches(blob: bytes) -> Dict[bytes, Tuple[int, int]]:
    """Where each entry's data lies in an archive: name to (offset, size)."""
    _, _, index_offset, index_size = hrv001.HEADER.unpack_from(blob, 0)
    stretches = {}
    for i in range(index_size // hrv001.RECORD.size):
        name_offset, name_length, data_offset, data_size, _ = hrv001.RECORD.unpack_from(
            blob, index_offset + i * hrv001.RECORD.size)
        name = blob[name_offset:name_offset + name_length].split(b"\0", 1)[0]
        stretches.setdefault(name, (data_offset, data_size))
    return stretches


def source_name(row: Row) -> bytes:
    return row.source if row.letter == "I" else row.target


def write_bundle(rows: Sequence[Row], root: str) -> Dict[bytes, Dict[bytes, Tuple[int, int]]]:
    """Writes the list, the loose sources and the packs. Returns, for each
    pack, where each source lies in it (offset, size)."""
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    packs: Dict[bytes, List[Tuple[bytes, Blob]]] = {}
    for row in rows:
        if row.letter == "P" and row.target:
            packs.setdefault(row.target, [])
        if row.letter not in "CRI":
            continue
        if row.pack is not None:
            packs[row.pack].append((source_name(row), row.content))
        else:
            row.content.write_to(os.path.join(root, disk_path(source_name(row))))
    where: Dict[bytes, Dict[bytes, Tuple[int, int]]] = {}
    for pack, entries in packs.items():
        blob = hrv001.build((name, content.data()) for name, content in entries)
        path = os.path.join(root, disk_path(pack))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(blob)
        where[pack] = data_stretches(blob)
    with open(os.path.join(root, "UpDate.lst"), "wb") as out:
        out.write(list_text(rows))
    return where


# --- The floor plan ---------------------------------------------------------
#
# One operation a line, fields separated by tabs; paths are file-system paths
# (UTF-8, slashes) relative to the bundle (B) or the install folder (I):
#
#   read     SRC                       read a whole file once (a comparison)
#   copy     SRC DST                   read SRC once, write it as the new DST
#   log      FIELD1                    append "F\t<folder>FIELD1\r\n" to Setup.log
#   entry    ARCHIVE ROW               read an existing entry's data once
#   redirect ARCHIVE ROW SRC           append SRC to ARCHIVE, rewrite the entry's record
#   add      ARCHIVE NAME SRC          append NAME, NUL, SRC and a whole new index; rewrite the header
#
# A SRC is "B:path" for a loose file of the bundle or "P:pack:offset:size" for
# a stretch of a pack. Archives are read (header, index, names) at their first
# operation. NAME and FIELD1 are raw list bytes.


def floor_plan(rows: Sequence[Row], install: Install, where) -> bytes:
    lines = []
    positions: Dict[bytes, Dict[bytes, int]] = {}
    for name, archive in install.archives.items():
        folded = {}
        for i, (entry, _) in enumerate(archive.entries):
            folded.setdefault(hrv001.fold(entry), i)
        positions[name] = folded

    def source_spec(row: Row) -> bytes:
        if row.pack is not None:
            offset, size = where[row.pack][source_name(row)]
            return b"P:" + disk_path(row.pack).encode() + b":%d:%d" % (offset, size)
        return b"B:" + disk_path(source_name(row)).encode()

    for row in rows:
        if row.letter in "CR":
            target = b"I:" + disk_path(row.target).encode()
            if row.kind == "unchanged":
                lines.append(b"read\t" + source_spec(row))
                lines.append(b"read\t" + target)
            elif row.kind == "changed":
                lines.append(b"read\t" + target)
                lines.append(b"copy\t" + source_spec(row) + b"\t" + target)
            else:
                lines.append(b"copy\t" + source_spec(row) + b"\t" + target)
                lines.append(b"log\t" + row.target)
        elif row.letter == "I":
            archive = b"I:" + disk_path(row.target).encode()
            if row.kind == "new":
                positions[row.target].setdefault(hrv001.fold(row.entry), -1)
                lines.append(b"add\t" + archive + b"\t" + row.entry + b"\t" + source_spec(row))
                continue
            at = b"%d" % positions[row.target][hrv001.fold(row.entry)]
            lines.append(b"entry\t" + archive + b"\t" + at)
            if row.kind == "unchanged":
                lines.append(b"read\t" + source_spec(row))
            else:
                lines.append(b"redirect\t" + archive + b"\t" + at + b"\t" + source_spec(row))
    return b"\n".join(lines) + b"\n"


def write_case(install: Install, rows: Sequence[Row], out: str) -> None:
    write_install(install, os.path.join(out, "install"))
    where = write_bundle(rows, os.path.join(out, "bundle"))
    with open(os.path.join(out, "floor.plan"), "wb") as plan:
        plan.write(floor_plan(rows, install, where))
    summary = {}
    for row in rows:
        key = f"{row.letter} {row.kind}".strip()
        summary[key] = summary.get(key, 0) + 1
    with open(os.path.join(out, "case.txt"), "w") as text:
        for key in sorted(summary):
            text.write(f"{key}\t{summary[key]}\n")


# --- Version pairs ----------------------------------------------------------


@dataclasses.dataclass
class ChangeSpec:
    changed_files: float = 0.1
    new_files: int = 100
    changed_entries: float = 0.02
    new_entries: int = 200


def derive_version(install: Install, spec: ChangeSpec, seed: int) -> Install:
    """The next version of a game: some files and entries changed, some new."""
    rng = random.Random(seed)
    seeds = iter(range(seed * 10_000_000 + 1, seed * 10_000_000 + 9_000_000))
    files = dict(install.files)
    for name in sorted(files):
        if rng.random() < spec.changed_files:
            files[name] = _changed(files[name], rng, seeds)
    for i in range(spec.new_files):
        size = int(rng.lognormvariate(0.0, 1.2) * 60_000) + 1
        files[sjis(f"data\\added\\v{seed}_{i:05d}.dat")] = Blob(next(seeds), size)
    archives = {}
    for number, (name, archive) in enumerate(install.archives.items()):
        entries = [(entry, _changed(blob, rng, seeds) if rng.random() < spec.changed_entries else blob)
                   for entry, blob in archive.entries]
        per_archive = spec.new_entries // max(1, len(install.archives))
        entries += [(sjis(f"new\\{number}\\v{seed}_{i:05d}.bin"), Blob(next(seeds), int(rng.lognormvariate(0, 1) * 3000) + 1))
                    for i in range(per_archive)]
        archives[name] = Archive(entries, archive.names)
    log = install.setup_log + b"".join(b"F\tC:\\Games\\Mirelune\\" + n + b"\r\n"
                                       for n in files if n not in install.files)
    return Install(files, archives, log)


# --- The benchmark cases -----------------------------------------------------


def whole_case(out: str, seed: int, inserts: bool = True) -> None:
    """The realistic bundle: an install of about 470 MiB and 2,000 files with
    four archives of 1k, 4k, 8k and 20k entries (names beside their data), a
    list of 2,056 rows (800 I rows, 50 rows with sources in packs), half of
    the targets already up to date."""
    install = make_install(InstallSpec(), seed)
    spec = BundleSpec()
    if not inserts:
        spec = dataclasses.replace(spec, insert_rows=(0, 0, 0, 0), pack_insert_rows=0)
    rows = make_bundle_rows(install, spec, seed + 1)
    write_case(install, rows, out)


def existing_case(out: str, rows_count: int, seed: int) -> None:
    """C rows over existing files in 20 folders, half up to date."""
    spec = InstallSpec(loose_files=rows_count, loose_mebibytes=max(1, rows_count // 16), big_files=(),
                       archives=(), folders=20, japanese=0.0)
    install = make_install(spec, seed)
    bundle = BundleSpec(loose_rows=rows_count, insert_rows=(), packs=0, switch_pairs=0, new_share=0.0,
                        replace_share=0.0)
    write_case(install, make_bundle_rows(install, bundle, seed + 1), out)


def new_files_case(out: str, rows_count: int, seed: int) -> None:
    """C rows creating new files of 4 KiB, all in one folder that already
    holds 100 files."""
    rng = random.Random(seed)
    spec = InstallSpec(loose_files=100, loose_mebibytes=1, big_files=(), archives=(), folders=1, japanese=0.0)
    install = make_install(spec, seed)
    folder = disk_path(next(iter(install.files))).split("/")[1]
    rows = [Row("C", sjis(f"data\\{folder}\\added{i:06d}.dat"), content=Blob(seed * 1000 + i, 4096 + rng.randrange(64)),
                kind="new") for i in range(rows_count)]
    write_case(install, rows, out)


def small_files_case(out: str, seed: int, files: int = 3000, new: int = 800, inserts: bool = True) -> None:
    """Many small loose files, as patches of script- and image-heavy games
    are: `files` files of 5 to 60 KiB in 40 folders, each compared by a C or
    R row (a fifth of them changed), `new` C rows creating files of the same
    sizes beside them, and 800 I rows into the four archives of the realistic
    install. What the run costs per loose file dominates here."""
    rng = random.Random(seed)
    spec = InstallSpec(loose_files=files, loose_mebibytes=0, big_files=(), japanese=0.05)
    install = make_install(spec, seed)
    seeds = iter(range(seed * 10_000_000 + 5_000_001, seed * 10_000_000 + 9_000_000))
    # make_install sizes its files by a total; here they are uniform instead.
    install.files = {name: Blob(blob.seed, rng.randint(5 << 10, 60 << 10)) for name, blob in install.files.items()}
    names = list(install.files)
    rng.shuffle(names)
    rows: List[Row] = []
    for index, name in enumerate(names):
        letter = "R" if rng.random() < 0.15 else "C"
        if index % 5 == 0:
            rows.append(Row(letter, name, content=_changed(install.files[name], rng, seeds), kind="changed"))
        else:
            rows.append(Row(letter, name, content=install.files[name], kind="unchanged"))
    folders = sorted({disk_path(n).split("/")[1] for n in names})
    for index in range(new):
        name = sjis(f"data\\{folders[index % len(folders)]}\\new{index:06d}.dat")
        rows.append(Row("C", name, content=Blob(next(seeds), rng.randint(5 << 10, 60 << 10)), kind="new"))
    rng.shuffle(rows)
    if inserts:
        bundle = BundleSpec(loose_rows=0, insert_rows=(80, 160, 220, 340), packs=0, switch_pairs=0)
        rows += [row for row in make_bundle_rows(install, bundle, seed + 1) if row.letter == "I"]
    write_case(install, rows, out)


def archive_case(out: str, entries: int, rows_count: int, names: str, seed: int) -> None:
    """I rows into one archive of `entries` entries (thirds: unchanged,
    redirected, added), sources loose."""
    spec = InstallSpec(loose_files=0, loose_mebibytes=0, big_files=(),
                       archives=(("data\\game.hrv", entries, 1024),), names=names, japanese=0.0)
    install = make_install(spec, seed)
    bundle = BundleSpec(loose_rows=0, insert_rows=(rows_count,), packs=0, switch_pairs=0,
                        unchanged=1 / 3, new_share=0.5)
    write_case(install, make_bundle_rows(install, bundle, seed + 1), out)


def big_case(out: str, mebibytes: int, seed: int) -> None:
    """A bundle with big files: an R row over a file of `mebibytes` MiB that
    differs only near its end, a C row creating one of that size, and an I row
    putting a 64 MiB file into an archive."""
    size = mebibytes << 20
    old = Blob(seed * 7 + 1, size)
    install = Install({sjis("movie\\opening.mpg"): old},
                      {sjis("data\\game.hrv"): Archive([(sjis(f"e{i:04d}.bin"), Blob(seed * 7 + 10 + i, 2048))
                                                      for i in range(1000)])},
                      b"")
    rng = random.Random(seed)
    rows = [Row("R", sjis("movie\\opening.mpg"), content=old.with_byte_changed(rng), kind="changed"),
            Row("C", sjis("movie\\ending.mpg"), content=Blob(seed * 7 + 2, size), kind="new"),
            Row("I", sjis("data\\game.hrv"), sjis("src\\big.bin"), sjis("big.bin"), Blob(seed * 7 + 3, 64 << 20),
                kind="new")]
    write_case(install, rows, out)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="case", required=True)
    whole = sub.add_parser("whole")
    whole.add_argument("--no-inserts", action="store_true", help="the same bundle without its I rows")
    existing = sub.add_parser("existing")
    existing.add_argument("--rows", type=int, default=4000)
    new = sub.add_parser("new-files")
    new.add_argument("--rows", type=int, default=4000)
    small = sub.add_parser("small-files")
    small.add_argument("--files", type=int, default=3000)
    small.add_argument("--new", type=int, default=800)
    small.add_argument("--no-inserts", action="store_true", help="the same bundle without its I rows")
    archive = sub.add_parser("archive")
    archive.add_argument("--entries", type=int, default=10000)
    archive.add_argument("--rows", type=int, default=100)
    archive.add_argument("--names", choices=["beside", "grouped"], default="beside")
    big = sub.add_parser("big")
    big.add_argument("--mebibytes", type=int, default=1024)
    for each in (whole, existing, new, small, archive, big):
        each.add_argument("out")
        each.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if args.case == "whole":
        whole_case(args.out, args.seed, not args.no_inserts)
    elif args.case == "existing":
        existing_case(args.out, args.rows, args.seed)
    elif args.case == "new-files":
        new_files_case(args.out, args.rows, args.seed)
    elif args.case == "small-files":
        small_files_case(args.out, args.seed, args.files, args.new, not args.no_inserts)
    elif args.case == "archive":
        archive_case(args.out, args.entries, args.rows, args.names, args.seed)
    else:
        big_case(args.out, args.mebibytes, args.seed)


if __name__ == "__main__":
    main()
