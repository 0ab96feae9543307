#!/usr/bin/env python3
"""Writes a bash completion script for one of the command-line programs,
read from the program's own --help (and each verb's): its verbs, the options
of each, and which options take a folder, a file or a word.

    tools/bash_completion.py PROGRAM [NAME] > NAME

PROGRAM is the program to ask (a path); NAME the command it is installed as
(default: PROGRAM's file name). The script uses bash-completion's helpers
(_init_completion, _filedir), as the scripts in
/usr/share/bash-completion/completions do.
"""
import re
import subprocess
import sys
from pathlib import Path


def help_text(program, *verb):
    return subprocess.run([program, *verb, "--help"], check=True, capture_output=True, text=True).stdout


def sections(text):
    """CLI11's help as {section title: [lines]} ("Options", "Subcommands", ...)."""
    result = {}
    current = None
    for line in text.splitlines():
        heading = re.match(r"^([A-Z][A-Za-z ]*):$", line)
        if heading:
            current = heading.group(1)
            result[current] = []
        elif current and line.startswith("  "):
            result[current].append(line)
        elif not line.strip():
            current = None
    return result


def options(text):
    """[(names, argument)] from the Options section; argument is the word
    CLI11 shows for the option's value ("DIR", "FILE", ...) or None."""
    found = []
    for line in sections(text).get("Options", []):
        columns = re.split(r"\s{2,}", line.strip())
        words = columns[0].split()
        if not words or not words[0].startswith("-"):
            continue
        names = words[0].split(",")
        argument = words[1] if len(words) > 1 and words[1] not in ("REQUIRED", "Excludes:", "Needs:") else None
        found.append((names, argument))
    return found


def verbs(text):
    return [line.split()[0] for line in sections(text).get("Subcommands", [])]


def value_completion(argument):
    """The completion of an option's value, from the word its help shows."""
    if argument is None:
        return None
    words = argument.split("|")
    extra = [w for w in words if w.islower()]
    kind = "_filedir -d" if "DIR" in words else "_filedir" if set(words) & {"FILE", "PATH", "OUT"} else ""
    if extra:
        choices = " ".join(extra)
        return f'COMPREPLY=($(compgen -W "{choices}" -- "$cur")); {kind or ":"}'
    return kind or ":"  # a free word: nothing to offer


def script(program, name):
    top = help_text(program)
    table = {"": options(top)}
    for verb in verbs(top):
        table[verb] = options(help_text(program, verb))
    function = "_" + re.sub(r"\W", "_", name)

    values = []
    option_words = []
    for verb, entries in table.items():
        for names, argument in entries:
            completion = value_completion(argument)
            if completion:
                patterns = "|".join(f"{verb}:{option}" for option in names)
                values.append(f"        {patterns}) {completion}; return ;;")
        words = " ".join(name for names, _ in entries for name in names)
        option_words.append(f'        "{verb}") words_here="{words}" ;;')

    verb_list = " ".join(v for v in table if v)
    lines = [
        f"# bash completion for {name}, made from its --help by tools/bash_completion.py.",
        f"{function}() {{",
        "    local cur prev words cword",
        "    _init_completion || return",
        "    local verb=\"\" i",
    ]
    if verb_list:
        lines += [
            "    for ((i = 1; i < cword; i++)); do",
            "        case \"${words[i]}\" in",
            f"            {verb_list.replace(' ', '|')}) verb=\"${{words[i]}}\"; break ;;",
            "        esac",
            "    done",
        ]
    lines += [
        "    case \"$verb:$prev\" in",
        *values,
        "    esac",
        "    if [[ $cur == -* ]]; then",
        "        local words_here=\"\"",
        "        case \"$verb\" in",
        *option_words,
        "        esac",
        "        COMPREPLY=($(compgen -W \"$words_here\" -- \"$cur\"))",
        "        return",
        "    fi",
    ]
    if verb_list:
        lines += [
            "    if [[ -z $verb ]]; then",
            f"        COMPREPLY=($(compgen -W \"{verb_list}\" -- \"$cur\"))",
            "        return",
            "    fi",
        ]
    lines += [
        "    _filedir",
        "}",
        f"complete -F {function} {name}",
        "",
    ]
    return "\n".join(lines)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    program = sys.argv[1]
    name = sys.argv[2] if len(sys.argv) == 3 else Path(program).name
    sys.stdout.write(script(program, name))


if __name__ == "__main__":
    main()
