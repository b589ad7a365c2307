#!/usr/bin/env python3
"""Fails when an arrow between the engine's rooms points against their order.

The rooms are the rows of ARCHITECTURE.md's "Engine rooms" table: a folder
under engine/ and its rank. A file may include headers of its own room and of
rooms of a lower rank only, and the same holds for calls: an object file of
the engine's library may use a function or variable that is defined (strongly,
not as an inline copy) in its own room or a lower one only. Rooms of one rank
neither include nor call each other. Since every arrow between two rooms then
points down, no circle of includes and calls can span two rooms.

Files directly in engine/ (the engine object and its factory) stand in the
room named `engine/` in the table; a nested folder (run/fast/) belongs to the
room of its nearest folder with a row.

Usage: engine_rooms.py <source root> [<object folder of the engine library>]
Without the object folder only includes are checked.
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from layering_common import engine_sources, report  # noqa: E402

ROW = re.compile(r"^\|\s*(\d+)\s*\|\s*`(engine(?:/[^`]*?)?)/?`\s*\|")
INCLUDE = re.compile(r'^\s*#\s*include\s*"(engine/[^"]+)"')
STRONG = set("TDBR")  # global definitions; weak ones (W, V, u) are inline copies


def read_rooms(architecture_text):
    """{room folder: rank} from the "Engine rooms" table."""
    rooms, in_section = {}, False
    for line in architecture_text.splitlines():
        if line.startswith("## "):
            in_section = line.strip() == "## Engine rooms"
            continue
        match = ROW.match(line) if in_section else None
        if match:
            rooms[match.group(2).rstrip("/")] = int(match.group(1))
    return rooms


def room_of(rooms, path):
    """The room of a root-relative path under engine/, or None."""
    folder = os.path.dirname(path)
    while folder:
        if folder in rooms:
            return folder
        folder = os.path.dirname(folder)
    return None


def against(rooms, source, target):
    return source != target and rooms[target] >= rooms[source]


def include_arrows(root, rooms):
    """Lines "file:line: room includes header (room)" for includes against the order."""
    found = []
    for path in engine_sources(root):
        source = room_of(rooms, path)
        if source is None:
            found.append(f"{path}:1: not in any room of the table")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                target = room_of(rooms, match.group(1)) if match else None
                if target and against(rooms, source, target):
                    found.append(f"{path}:{number}: {source}/ includes {match.group(1)} ({target}/)")
    return found


def symbols(object_files):
    """{object file: (strong definitions, undefined references)}, read by one nm run."""
    out = subprocess.run(["nm", "-P", "-A", *object_files], capture_output=True, text=True, check=True).stdout
    table = {obj: (set(), set()) for obj in object_files}
    for line in out.splitlines():
        # "file.o: symbol type [value size]"
        head, _, rest = line.partition(": ")
        parts = rest.split()
        if head not in table or len(parts) < 2:
            continue
        defined, used = table[head]
        if parts[1] in STRONG:
            defined.add(parts[0])
        elif parts[1] == "U":
            used.add(parts[0])
    return table


def objects(root, object_dir):
    """(source path, object file) of every object whose source still exists."""
    pairs = []
    for directory, subdirs, files in os.walk(object_dir):
        subdirs.sort()
        for name in sorted(files):
            if not name.endswith(".o"):
                continue
            relative = os.path.relpath(os.path.join(directory, name), object_dir).replace(os.sep, "/")
            source = "engine/" + relative[: -len(".o")]
            if os.path.isfile(os.path.join(root, source)):
                pairs.append((source, os.path.join(directory, name)))
    return pairs


def call_arrows(root, rooms, object_dir):
    """Lines "source: room uses symbol (defined in file, room)" for calls against the order."""
    pairs = objects(root, object_dir)
    if not pairs:
        return [f"{object_dir}: no object files of engine sources"]
    table = symbols([obj for _, obj in pairs])
    return symbol_arrows(rooms, {source: table[obj] for source, obj in pairs})


def symbol_arrows(rooms, table):
    """The calls against the order in {source: (strong definitions, undefined references)}."""
    home = {}
    for source, (defined, _) in table.items():
        for symbol in defined:
            home[symbol] = source
    found = []
    for source, (_, used) in sorted(table.items()):
        room = room_of(rooms, source)
        for symbol in sorted(used):
            where = home.get(symbol)
            target = room_of(rooms, where) if where else None
            if room and target and against(rooms, room, target):
                found.append(f"{source}: {room}/ uses {demangle(symbol)} (defined in {where}, {target}/)")
    return found


def demangle(symbol):
    try:
        return subprocess.run(["c++filt", symbol], capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return symbol


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    root = argv[1]
    with open(os.path.join(root, "ARCHITECTURE.md"), encoding="utf-8") as page:
        rooms = read_rooms(page.read())
    missing = [room for room in rooms if not os.path.isdir(os.path.join(root, room))]
    if len(rooms) < 2 or missing:
        print("ARCHITECTURE.md's \"Engine rooms\" table is missing or names folders that do not exist: "
              + ", ".join(missing), file=sys.stderr)
        return 1
    found = include_arrows(root, rooms)
    if len(argv) == 3:
        found += call_arrows(root, rooms, argv[2])
    return report(found, f"{len(found)} arrow(s) against the engine's rooms (order: ARCHITECTURE.md, \"Engine rooms\")")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
