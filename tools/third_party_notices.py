#!/usr/bin/env python3
"""Writes THIRD_PARTY_NOTICES: the copyright notices and licence texts of
everything that goes into a shipped program, taken from the copyright files
of the Debian packages the release is built with (/usr/share/doc/PACKAGE/
copyright), never typed in by hand.

    tools/third_party_notices.py                      print the notices
    tools/third_party_notices.py --check FILE         exit 1 when FILE differs from them
    tools/third_party_notices.py --check-linked MAP...  exit 1 when a program's link
        map (ld -Map) names an input that no part of the notices covers, or a
        Windows program imports a DLL that is not the system's

scripts/release.sh runs both checks on every release.
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import textwrap
from pathlib import Path

DOC = Path("/usr/share/doc")

# Each part: what it is, where it goes, the package whose copyright file has
# its notices, and which of that file's Files stanzas apply (all those whose
# Files field names a path under one of the prefixes, less the excluded).
PARTS = [
    {
        "title": "CLI11 (command-line parsing)",
        "use": "Compiled into mirelune-update, hrvpack and mirelune-bundle (Linux and Windows).",
        "package": "libcli11-dev",
        "files": ["*"],
    },
    {
        "title": "JSON for Modern C++ (nlohmann-json)",
        "use": "Compiled into mirelune-update, hrvpack and mirelune-bundle (Linux and Windows).",
        "package": "nlohmann-json3-dev",
        "files": ["*", "include/nlohmann/"],
    },
    {
        "title": "LibYAML",
        "use": "Linked dynamically by the Linux programs (the Debian package libyaml-0-2 provides it).",
        "package": "libyaml-0-2",
        "files": ["*"],
    },
    {
        "title": "MinGW-w64 runtime and winpthreads",
        "use": "Linked statically into every Windows program (.exe): the C runtime start-up and support "
               "code, and the POSIX threads library.",
        "package": "mingw-w64-x86-64-dev",
        "files": ["*", "mingw-w64-crt/", "mingw-w64-libraries/winpthreads/"],
        "exclude": ["mingw-w64-crt/profile/", "mingw-w64-libraries/winpthreads/tests_pthread/"],
    },
]

# libstdc++ and libgcc: linked statically into the Windows programs and
# dynamically (from the system) by the Linux programs. Their copyright file is
# not in the machine-readable format; the parts that apply are cut out by
# their first lines.
GCC_PART = {
    "title": "GCC runtime libraries (libstdc++, libgcc)",
    "use": "Linked statically into every Windows program; the Linux programs use the system's "
           "libstdc++6 and libgcc-s1. Both are under the GNU General Public License version 3 with "
           "the GCC Runtime Library Exception, which permits this use under terms of the "
           "program's choice.",
    "package": "gcc-mingw-w64-base",
    "cuts": [
        ("The following runtime libraries are licensed under the terms of the", "The libbacktrace library"),
        ("GCC RUNTIME LIBRARY EXCEPTION", "libquadmath/*.[hc]:"),
    ],
}

HEADER = """\
Third-party notices for the Mirelune updater programs

updater.exe, mirelune-update, hrvpack and mirelune-bundle are under the MIT
licence (see LICENSE). They contain or use the third-party software below,
whose notices and licences follow, as the copyright files of Debian 12's
packages give them (package named in brackets; "Files:" names that
software's own source files).
"""


def paragraphs(text):
    return [p for p in re.split(r"\n[ \t]*\n", text.strip("\n")) if p.strip()]


def fields(paragraph):
    """The fields of a DEP-5 paragraph, each with its continuation lines."""
    result = {}
    name = None
    for line in paragraph.split("\n"):
        if line[:1] in (" ", "\t") and name:
            result[name] += "\n" + line
        else:
            name, _, value = line.partition(":")
            result[name] = value.strip()
    return result


def selected(files, part):
    def wanted(path):
        if any(path.startswith(prefix) for prefix in part.get("exclude", [])):
            return False
        return any(path == prefix or (prefix.endswith("/") and path.startswith(prefix)) for prefix in part["files"])
    return any(wanted(path) for path in files)


def dep5_notices(part):
    copyright_file = DOC / part["package"] / "copyright"
    paras = [fields(p) for p in paragraphs(copyright_file.read_text(encoding="utf-8"))]
    stanzas = [p for p in paras if "Files" in p and selected(p["Files"].split(), part)]
    if not stanzas:
        sys.exit(f"{copyright_file}: none of {part['files']} found")
    standalone = {p["License"].split("\n")[0].strip(): p["License"] for p in paras if "Files" not in p and "License" in p}
    out = []
    texts = []
    for stanza in stanzas:
        license_field = stanza["License"]
        name = license_field.split("\n")[0].strip()
        out.append(f"Files: {stanza['Files']}\nCopyright: {stanza['Copyright']}\nLicense: {name}")
        if "\n" in license_field:
            texts.append(license_field)
        else:
            for single in re.split(r"\s+(?:and|or)\s+", name):
                if single in standalone:
                    texts.append(standalone[single])
                elif single != "public-domain":
                    sys.exit(f"{copyright_file}: no text for the licence {single}")
    seen = []
    for text in texts:
        if text not in seen:
            seen.append(text)
            out.append(f"License: {text}")
    return "\n\n".join(out)


def gcc_notices(part):
    copyright_file = DOC / part["package"] / "copyright"
    lines = copyright_file.read_text(encoding="utf-8").split("\n")
    out = []
    for first, stop in part["cuts"]:
        start = next(i for i, line in enumerate(lines) if line.strip() == first or line.startswith(first))
        end = next(i for i in range(start + 1, len(lines)) if lines[i].startswith(stop))
        out.append("\n".join(lines[start:end]).strip("\n"))
    return "\n\n".join(out)


def notices():
    rule = "=" * 76
    sections = [HEADER]
    for part in PARTS + [GCC_PART]:
        body = gcc_notices(part) if "cuts" in part else dep5_notices(part)
        use = textwrap.fill(part["use"], width=76)
        sections.append(f"{rule}\n{part['title']} [{part['package']}]\n{use}\n{rule}\n\n{body}\n")
    return "\n".join(sections)


# Where each input of a link comes from, by the start of its path: the part
# of the notices that covers it. Relative paths are the build's own objects
# and libraries.
LINK_INPUTS = [
    ("/usr/lib/gcc/x86_64-w64-mingw32/", "GCC runtime libraries"),
    ("/usr/lib/gcc/x86_64-linux-gnu/", "GCC runtime libraries"),
    ("/usr/lib/x86_64-linux-gnu/libgcc_s.so", "GCC runtime libraries"),
    ("/lib/x86_64-linux-gnu/libgcc_s.so", "GCC runtime libraries"),
    ("/usr/lib/x86_64-linux-gnu/libstdc++.so", "GCC runtime libraries"),
    ("/lib/x86_64-linux-gnu/libstdc++.so", "GCC runtime libraries"),
    ("/usr/x86_64-w64-mingw32/lib/", "MinGW-w64 runtime and winpthreads"),
    ("/usr/lib/x86_64-linux-gnu/libyaml", "LibYAML"),
    # The system's C library: the shared libraries the programs call, and its
    # start-up files and libc_nonshared.a, which its licence's linking
    # exception lets any program contain.
    ("/usr/lib/x86_64-linux-gnu/crt", "system C library"),
    ("/usr/lib/x86_64-linux-gnu/Scrt1.o", "system C library"),
    ("/usr/lib/x86_64-linux-gnu/libc.", "system C library"),
    ("/usr/lib/x86_64-linux-gnu/libc_nonshared.a", "system C library"),
    ("/usr/lib/x86_64-linux-gnu/libm.", "system C library"),
    ("/usr/lib/x86_64-linux-gnu/libmvec.", "system C library"),
    ("/lib/x86_64-linux-gnu/libc.so", "system C library"),
    ("/lib/x86_64-linux-gnu/libm.so", "system C library"),
    ("/lib/x86_64-linux-gnu/libmvec.so", "system C library"),
    ("/lib64/ld-linux-x86-64.so", "system C library"),
    ("/usr/lib64/ld-linux-x86-64.so", "system C library"),
]


def link_inputs(map_file):
    """Every file the linker loaded, as the map's LOAD lines name them."""
    inputs = []
    for line in Path(map_file).read_text(errors="replace").splitlines():
        if line.startswith("LOAD "):
            inputs.append(line[5:].strip())
    if not inputs:
        sys.exit(f"{map_file}: no LOAD lines; is it a GNU ld map?")
    return inputs


def uncovered(map_file):
    problems = []
    for path in link_inputs(map_file):
        if not path.startswith("/"):
            continue  # the build's own objects and libraries
        normal = os.path.normpath(path)
        if not any(normal.startswith(prefix) for prefix, _ in LINK_INPUTS):
            problems.append(f"{map_file}: {normal} is covered by no part of THIRD_PARTY_NOTICES")
    return problems


def toolchain_dlls():
    """DLLs of the cross toolchain: a program that imports one would need it
    shipped beside it (they are linked statically instead)."""
    names = set()
    for folder in ("/usr/x86_64-w64-mingw32/lib", "/usr/lib/gcc/x86_64-w64-mingw32"):
        names.update(Path(p).name.lower() for p in glob.glob(f"{folder}/**/*.dll", recursive=True))
    return names


def foreign_imports(map_file):
    """DLLs that the program of a Windows link map imports but Windows lacks."""
    program = Path(map_file).with_suffix("").name
    exe = next(Path(map_file).parent.parent.glob(f"apps/{program}/{program}.exe"), None)
    if exe is None:
        return []
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", str(exe)], check=True, capture_output=True,
                          text=True).stdout
    imported = {m.lower() for m in re.findall(r"DLL Name: (\S+)", dump)}
    return [f"{exe}: imports {name}, which Windows does not have" for name in sorted(imported & toolchain_dlls())]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", metavar="FILE", help="compare FILE with the notices instead of printing them")
    parser.add_argument("--check-linked", metavar="MAP", nargs="+", help="check the inputs of these link maps")
    args = parser.parse_args()
    if args.check_linked:
        problems = []
        for map_file in args.check_linked:
            problems += uncovered(map_file) + foreign_imports(map_file)
        for problem in problems:
            print(problem, file=sys.stderr)
        return 1 if problems else 0
    text = notices()
    if args.check:
        if Path(args.check).read_text(encoding="utf-8") != text:
            print(f"{args.check} differs from the notices of the installed packages: "
                  f"run tools/third_party_notices.py > {args.check}", file=sys.stderr)
            return 1
        return 0
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
