#!/usr/bin/env python3
"""Fails when a source file includes a header of a folder above its own.

The folder order is the table of ARCHITECTURE.md's "Folders" section: a row
whose first cell is a number puts its folder in that layer, and a folder may
include headers of its own folder and of lower layers only (folders of one
layer do not include each other). A row marked "module" is a library loaded at
run time: it includes its own folder and the lowest layer only. Rows marked
otherwise (tests, benchmarks, tools) are not checked.

Usage: include_layers.py <source root>
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from layering_common import report  # noqa: E402

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
ROW = re.compile(r"^\|\s*([^|]+?)\s*\|\s*`([^`]+?)/?`\s*\|")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


class Layers:
    def __init__(self, ranks, modules):
        self.ranks = ranks      # folder -> layer number
        self.modules = modules  # folders loaded at run time
        self.lowest = min(ranks.values()) if ranks else 0

    def folders(self):
        return list(self.ranks) + list(self.modules)

    def folder_of(self, path):
        """The checked folder a root-relative path lies in, or None."""
        best = None
        for folder in self.folders():
            if path == folder or path.startswith(folder + "/"):
                if best is None or len(folder) > len(best):
                    best = folder
        return best

    def allows(self, source, target):
        if source == target:
            return True
        if source in self.modules:
            return self.ranks.get(target) == self.lowest
        if target in self.modules:
            return False
        return self.ranks[target] < self.ranks[source]


def read_layers(architecture_text):
    """The layers of the "Folders" table: ({folder: layer}, {module folders})."""
    ranks, modules = {}, set()
    in_section = False
    for line in architecture_text.splitlines():
        if line.startswith("## "):
            in_section = line.strip() == "## Folders"
            continue
        if not in_section:
            continue
        match = ROW.match(line)
        if not match:
            continue
        mark, folder = match.group(1), match.group(2)
        if mark.isdigit():
            ranks[folder] = int(mark)
        elif mark == "module":
            modules.add(folder)
    return Layers(ranks, modules)


def resolve(root, including_dir, name, com_include):
    """The root-relative path an include names, or None for a system header."""
    candidates = [os.path.join(including_dir, name), os.path.join(root, name), os.path.join(com_include, name)]
    for candidate in candidates:
        if os.path.isfile(candidate):
            return os.path.relpath(os.path.realpath(candidate), os.path.realpath(root)).replace(os.sep, "/")
    return None


def violations(root, layers):
    """Lines "file:line: folder includes header (folder)" for every include of a folder above."""
    found = []
    com_include = os.path.join(root, "com", "include")
    for folder in sorted(layers.folders()):
        top = os.path.join(root, folder)
        for directory, subdirs, files in os.walk(top):
            subdirs.sort()
            for file_name in sorted(files):
                if not file_name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, file_name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                source = layers.folder_of(relative)
                if source != folder:
                    continue  # a nested folder with a row of its own
                with open(path, encoding="utf-8", errors="replace") as text:
                    for number, line in enumerate(text, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target_path = resolve(root, directory, match.group(2), com_include)
                        target = layers.folder_of(target_path) if target_path else None
                        if target is None or layers.allows(source, target):
                            continue
                        found.append(f"{relative}:{number}: {source}/ includes {target_path} ({target}/)")
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = argv[1]
    with open(os.path.join(root, "ARCHITECTURE.md"), encoding="utf-8") as page:
        layers = read_layers(page.read())
    if not layers.ranks:
        print("ARCHITECTURE.md has no \"Folders\" table with numbered layers", file=sys.stderr)
        return 1
    missing = [f for f in layers.folders() if not os.path.isdir(os.path.join(root, f))]
    if missing:
        print("ARCHITECTURE.md names folders that do not exist: " + ", ".join(missing), file=sys.stderr)
        return 1
    found = violations(root, layers)
    return report(found, f"{len(found)} include(s) of a folder above (order: ARCHITECTURE.md, \"Folders\")")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
