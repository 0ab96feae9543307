#!/usr/bin/env python3
"""Compares two release folders (scripts/release.sh's dist/) built from the
same commit: every file must be byte for byte the same, except that signed
programs are compared with their signatures removed (a signature carries its
own signing time, so two signings never agree). A zip whose only differences
are such programs must agree in every member's name, time, mode and order,
and SHA256SUMS must then differ only in that zip's line.

    tools/compare_releases.py DIST_A DIST_B

Prints one line per file and exits 1 when anything differs.
"""
import hashlib
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path


def without_signature(data: bytes) -> bytes:
    """The program as osslsigncode remove-signature leaves it."""
    with tempfile.TemporaryDirectory() as scratch:
        signed = Path(scratch) / "signed.exe"
        plain = Path(scratch) / "plain.exe"
        signed.write_bytes(data)
        result = subprocess.run(["osslsigncode", "remove-signature", "-in", str(signed), "-out", str(plain)],
                                capture_output=True)
        return plain.read_bytes() if result.returncode == 0 else data


def members(path):
    with zipfile.ZipFile(path) as archive:
        return [(info, archive.read(info)) for info in archive.infolist()]


def compare_zips(a, b):
    """Why two zips differ other than in signatures, or None. Also returns
    whether any program differed only by its signature."""
    left, right = members(a), members(b)
    if [i.filename for i, _ in left] != [i.filename for i, _ in right]:
        return "the members or their order differ", False
    signed_only = False
    for (info_a, data_a), (info_b, data_b) in zip(left, right):
        layout = lambda i: (i.date_time, i.external_attr, i.create_system, i.compress_type, i.extra, i.comment)
        if layout(info_a) != layout(info_b):
            return f"{info_a.filename}: time, mode or attributes differ", False
        if data_a == data_b:
            continue
        if info_a.filename.lower().endswith(".exe") and without_signature(data_a) == without_signature(data_b):
            signed_only = True
            continue
        return f"{info_a.filename}: the contents differ", False
    return None, signed_only


def sums(path):
    lines = {}
    for line in path.read_text().splitlines():
        digest, name = line.split(maxsplit=1)
        lines[name.lstrip("*")] = digest
    return lines


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    a, b = Path(sys.argv[1]), Path(sys.argv[2])
    names_a = sorted(p.name for p in a.iterdir() if p.is_file())
    names_b = sorted(p.name for p in b.iterdir() if p.is_file())
    if names_a != names_b:
        print(f"the folders hold different files: {names_a} and {names_b}")
        return 1
    failed = False
    signed_only = set()
    for name in names_a:
        data_a, data_b = (a / name).read_bytes(), (b / name).read_bytes()
        if data_a == data_b:
            print(f"same          {name}")
            continue
        if name.endswith(".zip"):
            why, signatures = compare_zips(a / name, b / name)
            if why is None and signatures:
                signed_only.add(name)
                print(f"same unsigned {name} (its programs differ only in their signatures)")
                continue
            print(f"DIFFERENT     {name}: {why}")
            failed = True
            continue
        if name == "SHA256SUMS":
            continue  # below, once the rest is known
        print(f"DIFFERENT     {name}")
        failed = True
    if (a / "SHA256SUMS").read_bytes() != (b / "SHA256SUMS").read_bytes():
        sums_a, sums_b = sums(a / "SHA256SUMS"), sums(b / "SHA256SUMS")
        differing = {n for n in sums_a.keys() | sums_b.keys() if sums_a.get(n) != sums_b.get(n)}
        if differing <= signed_only:
            print("same unsigned SHA256SUMS (only the lines of the signed zips differ)")
        else:
            print(f"DIFFERENT     SHA256SUMS: {sorted(differing - signed_only)}")
            failed = True
    for folder in (a, b):
        for name, digest in sums(folder / "SHA256SUMS").items():
            if hashlib.sha256((folder / name).read_bytes()).hexdigest() != digest:
                print(f"DIFFERENT     {folder / 'SHA256SUMS'}: wrong checksum for {name}")
                failed = True
    print("the two releases differ" if failed else "the two releases are the same")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
