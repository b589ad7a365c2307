#!/usr/bin/env python3
"""Fails when an engine source file or one of its functions grows past its limit.

A file under engine/ may hold at most MAX_FILE_LINES lines and a function at
most MAX_FUNCTION_LINES, counted from the first line of its signature to its
closing brace (lambdas count as part of the function that holds them). The
functions are found by matching braces over the text with comments, strings
and preprocessor lines blanked (raw string literals are not read as such; the
engine has none): a brace block at namespace or class level whose header has a
parameter list is a function; namespaces, classes, enums and initializers are
not.

Usage: engine_sizes.py <source root>          report what is over the limits
       engine_sizes.py --list <source root>   every function, longest first
"""
import os
import re
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from layering_common import engine_sources, report  # noqa: E402

MAX_FILE_LINES = 1500
MAX_FUNCTION_LINES = 150
# literals are blanked before this is matched: extern "C" reads as extern " "
SCOPE_HEAD = re.compile(r'^(template\s*<.*>\s*)?(inline\s+)?(namespace|class|struct|union|enum|extern\s+")', re.S)


def blank_code(text):
    """The text with comments, string and character literals and preprocessor
    lines turned into spaces, its newlines kept so that lines still count."""
    out, i, n = [], 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            # a directive runs to the end of its line, continued by "\"
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append(" \n")
                    i += 2
                    continue
                out.append(" ")
                i += 1
            continue
        if c == "/" and text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
            continue
        if c == "/" and text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
            continue
        if c == "'" and _digit_separator(text, i):
            out.append(" ")
            i += 1
            continue
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
            continue
        out.append(c)
        if c == "\n":
            line_start = True
        elif not c.isspace():
            line_start = False
        i += 1
    return "".join(out)


def _digit_separator(text, i):
    j = i
    while j > 0 and (text[j - 1].isalnum() or text[j - 1] in "_'."):
        j -= 1
    return j < i and text[j].isdigit()


def _is_function_head(head):
    """Whether the text before a "{" at namespace or class level opens a function's body."""
    head = head.strip()
    if not head or SCOPE_HEAD.match(head) or "(" not in head:
        return False
    # an initializer: "=" at top level before the parameter list (operator= is a name)
    if "=" in re.sub(r"operator\s*[^\s(]*", "", head[: head.find("(")]):
        return False
    # a brace of a constructor's initializer list ("a{1}") follows a member's name
    tail = head[head.rfind(")") + 1:]
    if re.search(r"(^|[^:]):([^:]|$)", tail) and re.search(r"\w\s*$", head):
        return False
    return True


def functions(text):
    """(first line, last line, header) of each function defined in the text."""
    code = blank_code(text)
    found = []
    # Function bodies and initializers are skipped whole, so the scan stays
    # at namespace or class level: a "}" there closes a namespace or class.
    head_start, parens = 0, 0
    line = 1
    i, n = 0, len(code)
    while i < n:
        c = code[i]
        if c == "\n":
            line += 1
        elif c == "(":
            parens += 1
        elif c == ")":
            parens -= 1
        elif c in ";}" and parens == 0:
            head_start = i + 1
        elif c == "{" and parens == 0:
            head = code[head_start:i]
            if SCOPE_HEAD.match(head.strip()) or not head.strip():
                head_start = i + 1
            elif _is_function_head(head):
                first = line - head.lstrip().count("\n")
                end = _closing(code, i)
                line += code.count("\n", i, end)
                found.append((first, line, " ".join(head.split())))
                i, head_start = end, end + 1
            else:
                # an initializer or a brace of an initializer list: skip it whole
                end = _closing(code, i)
                line += code.count("\n", i, end)
                i = end
        i += 1
    return found


def _closing(code, i):
    """The index of the brace that closes the one at i (the end when none does)."""
    depth = 0
    for j in range(i, len(code)):
        depth += {"{": 1, "}": -1}.get(code[j], 0)
        if depth == 0:
            return j
    return len(code)


def measure(root):
    """(file lengths {path: lines}, functions [(lines, path, first line, header)])."""
    files, funcs = {}, []
    for path in engine_sources(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            text = source.read()
        files[path] = text.count("\n") + (0 if text.endswith("\n") or not text else 1)
        for first, last, head in functions(text):
            funcs.append((last - first + 1, path, first, head))
    return files, funcs


def over_limits(files, funcs):
    found = [f"{path}:1: {lines} lines, over {MAX_FILE_LINES}" for path, lines in sorted(files.items())
             if lines > MAX_FILE_LINES]
    found += [f"{path}:{first}: function of {lines} lines, over {MAX_FUNCTION_LINES}: {_short(head)}"
              for lines, path, first, head in sorted(funcs, key=lambda f: (f[1], f[2]))
              if lines > MAX_FUNCTION_LINES]
    return found


def _short(head):
    name = head[: head.find("(")].split()
    return name[-1] if name else head[:60]


def main(argv):
    listing = len(argv) == 3 and argv[1] == "--list"
    if len(argv) != 2 and not listing:
        print(__doc__.strip().split("Usage: ")[1], file=sys.stderr)
        return 2
    files, funcs = measure(argv[-1])
    if listing:
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a listing piped to head ends quietly
        for lines, path, first, head in sorted(funcs, reverse=True):
            print(f"{lines:5} {path}:{first} {_short(head)}")
        return 0
    found = over_limits(files, funcs)
    return report(found, f"{len(found)} engine file(s) or function(s) over the size limits "
              f"({MAX_FILE_LINES} lines a file, {MAX_FUNCTION_LINES} a function)")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
