#!/usr/bin/env python3
"""Fails when the engine's front end reaches the interpreter's headers.

The lexer, the parser and the program record (with its resolution and
listing) know words only; what runs them (the processor, its run state, the
word handlers and the processor's member families) stays on the run side.
Every include of a front-end file is followed through the engine's headers.

Usage: engine_front_includes.py <source root>
"""
import os
import re
import sys

FRONT = re.compile(r"^(lexer|parser\w*|program\w*|word_table|code_entry)\.(cpp|h)$")
RUN_SIDE = ("engine/run/processor.h", "engine/run/run_state.h", "engine/run/word_handlers.h", "engine/run/members/")
INCLUDE = re.compile(r'^\s*#\s*include\s*"(engine/[^"]+)"', re.M)


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
        return INCLUDE.findall(text.read())


def reached_run_side(root, start):
    """The chain from `start` to the first run-side header it reaches, or None."""
    seen = {start}
    stack = [(start, [start])]
    while stack:
        path, chain = stack.pop()
        for header in includes(root, path):
            if header.startswith(RUN_SIDE):
                return chain + [header]
            if header not in seen and os.path.isfile(os.path.join(root, header)):
                seen.add(header)
                stack.append((header, chain + [header]))
    return None


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = argv[1]
    engine = os.path.join(root, "engine", "front")
    front = sorted("engine/front/" + f for f in os.listdir(engine) if FRONT.match(f))
    if not any(f == "engine/front/parser.h" for f in front) or not os.path.isfile(os.path.join(root, RUN_SIDE[0])):
        print("engine/parser.h or engine/processor.h is missing: the check would pass vacuously", file=sys.stderr)
        return 1
    failures = [chain for chain in (reached_run_side(root, f) for f in front) if chain]
    for chain in failures:
        print(" -> ".join(chain))
    if failures:
        print(f"{len(failures)} front-end file(s) reach the interpreter's headers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
