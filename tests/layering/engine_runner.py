#!/usr/bin/env python3
"""Fails when the runner of the plan reaches the interpreter around its interface.

The fast tiers in engine/run/fast/ are the runner's (PlanRunner), not the
interpreter's: they work on a processor only through RunAccess
(engine/run/fast/run_access.h), whose members list every operation they may
use, forwarded in run_access_forward.h. So, in every file of
engine/run/fast/ but run_access_forward.h:
- nothing names a member of CProcessor (`CProcessor::`), so none is defined there;
- processor.h is not included (it comes through run_access_forward.h only);
- no member of a processor is reached through a pointer or reference to one
  (`instance->method_of(...)`, `own->m_run`): a handle goes to RunAccess
  (`state_of(instance)`) or to its runner (`runner_of(instance)`).
And the interpreter's class body takes no fast-tier declarations back: of
the headers that make it, processor.h includes only the runner's class
(its base, plan_runner.h) from engine/run/fast/, and engine/run/members/
nothing.

Usage: engine_runner.py <source root>
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from layering_common import engine_sources, report  # noqa: E402

FAST = "engine/run/fast"
INTERFACE = "engine/run/fast/run_access_forward.h"
RUNNER_CLASS = "engine/run/fast/plan_runner.h"
CLASS_HEADERS = ("engine/run/processor.h", "engine/run/members/")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
MEMBER_NAMED = re.compile(r"\bCProcessor\s*::")
# A processor reached without a name of its own: through a field of the run
# state that points to one, or the result of a call that returns one.
UNNAMED = re.compile(r"(?:\.\s*(?:engine|m_textOwner|m_parent|m_prevObject|m_nextObject|objects)\s*->"
                     r"|\b(?:engine_of|script_object|make_script_object|processor)\s*\((?:[^()]|\([^()]*\))*\)\s*->)")
# A variable, parameter or field of a processor type: its name.
HANDLE = re.compile(r"\bCProcessor\s*(?:\*+|&)\s*(?:const\s+)?([A-Za-z_]\w*)\s*[;,)=\[]")


def code_of(line):
    """The line without its // comment and the text of its string literals."""
    line = re.sub(r'"(?:\\.|[^"\\])*"', '""', line)
    return line.split("//", 1)[0]


def scopes(lines):
    """(first line number, lines) of each top-level piece: a piece starts at
    a line that begins in the first column (a function, a record)."""
    pieces, start = [], 0
    for index, line in enumerate(lines):
        if index and line[:1] not in ("", " ", "}", "/", "#", ")"):
            pieces.append((start, lines[start:index]))
            start = index
    pieces.append((start, lines[start:]))
    return pieces


def through_pattern(names):
    """A member reached through one of `names`: name->..., (*name)...., or any ->m_run."""
    if not names:
        return re.compile(r"->\s*m_run\b")
    alternatives = "|".join(map(re.escape, sorted(names)))
    return re.compile(r"(?:\b(?:%s)\s*->|(?<![\w>])\(\s*\*\s*(?:%s)\s*\)\s*\.|->\s*m_run\b)" %
                      (alternatives, alternatives))


def file_faults(path, text):
    """Lines "file:line: what" for one file of the runner."""
    found = []
    for start, piece in scopes(text.splitlines()):
        # A handle is named where it is declared: a parameter, a local, a field.
        through = through_pattern({name for line in piece for name in HANDLE.findall(code_of(line))})
        for number, line in enumerate(piece, start + 1):
            include = INCLUDE.match(line)
            if include and include.group(1) == "engine/run/processor.h":
                found.append(f"{path}:{number}: includes processor.h; the runner reaches it through RunAccess")
                continue
            code = code_of(line)
            if MEMBER_NAMED.search(code):
                found.append(f"{path}:{number}: names a CProcessor member; the runner has its own, or RunAccess's")
            elif through.search(code) or UNNAMED.search(code):
                found.append(f"{path}:{number}: reaches a processor's member directly; use RunAccess")
    return found


def class_faults(path, text):
    """Lines for a header of the interpreter's class that includes the runner's files."""
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        include = INCLUDE.match(line)
        allowed = path == "engine/run/processor.h" and include and include.group(1) == RUNNER_CLASS
        if include and include.group(1).startswith(FAST + "/") and not allowed:
            found.append(f"{path}:{number}: the interpreter's class includes {include.group(1)}")
    return found


def faults(root):
    found = []
    for path in engine_sources(root, "engine/run"):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            text = source.read()
        if path.startswith(FAST + "/") and path != INTERFACE:
            found += file_faults(path, text)
        elif path.startswith(CLASS_HEADERS) and path.endswith(".h"):
            found += class_faults(path, text)
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = argv[1]
    if not os.path.isfile(os.path.join(root, INTERFACE)) or not os.path.isdir(os.path.join(root, FAST)):
        print(f"{INTERFACE} is missing: the check would pass vacuously", file=sys.stderr)
        return 1
    found = faults(root)
    return report(found, f"{len(found)} place(s) where the runner goes around RunAccess")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
