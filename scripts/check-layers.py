#!/usr/bin/env python3
"""Keeps the folders layered: each product folder includes only itself and
the layers below it.

    apps -> ui -> engine -> archive -> host <- platform (the backends)

A program under apps/ may also include apps/shared/; nothing includes a
program's own folder but the program and its tests. tests/, benchmarks/ and
fuzz/ stand outside the layers and may include anything. Exits 1 and names
every include that climbs.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# What each layer may include, by top-level folder.
ALLOWED = {
    "host": {"host"},
    "platform": {"host", "platform"},
    "archive": {"archive", "host"},
    "engine": {"engine", "archive", "host"},
    "ui": {"ui", "engine", "archive", "host"},
    "apps": {"apps", "ui", "engine", "archive", "host"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".rc")


def layer_of(path: pathlib.PurePath) -> str:
    return path.parts[0] if len(path.parts) > 1 else ""


def violation(source: pathlib.PurePath, target: str) -> str | None:
    """Why source may not include target, or None when it may."""
    if "/" not in target:
        return None  # a file beside the source, or a system header in quotes
    own = layer_of(source)
    wanted = pathlib.PurePath(target)
    layer = layer_of(wanted)
    if layer not in ALLOWED.get(own, {layer}):
        return f"{own}/ may not include {layer}/"
    if own == "platform" and layer == "platform" and wanted.parts[1] != source.parts[1]:
        return "one backend may not include another"
    if own == "apps" and layer == "apps" and wanted.parts[1] not in (source.parts[1], "shared"):
        return "a program may include only its own folder and apps/shared/"
    if own == "ui" and layer == "ui" and len(wanted.parts) > 2 and wanted.parts[1] == "win32" \
            and source.parts[1] != "win32":
        return "the dialog's logic may not include its Win32 back end"
    return None


def main() -> int:
    problems = []
    for layer in ALLOWED:
        for path in sorted((ROOT / layer).rglob("*")):
            if path.suffix not in SOURCES:
                continue
            source = path.relative_to(ROOT)
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if match and (why := violation(source, match.group(1))):
                    problems.append(f"{source}:{number}: includes {match.group(1)}: {why}")
    for problem in problems:
        print(problem)
    print(f"layers: {len(problems)} include(s) climbing" if problems else "layers: every include points down")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
