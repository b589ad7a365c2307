#!/usr/bin/env python3
"""The engine rooms check on small trees: includes written under a temporary
root, calls given as each object's definitions and references."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from layering_common import write  # noqa: E402
import engine_rooms  # noqa: E402

ARCHITECTURE = """# Test tree

## Engine rooms

| rank | room | holds |
|---|---|---|
| 1 | `engine/base/` | shared |
| 2 | `engine/front/` | parse |
| 3 | `engine/builtins/` | library |
| 3 | `engine/extra/` | a room beside the library |
| 4 | `engine/plan/` | plan |
| 5 | `engine/run/` | run |
| 6 | `engine/` | the engine object |

## Other

| 1 | `engine/ignored/` | a table outside the section |
"""

BASE_FILES = ["engine/base/b.h", "engine/front/f.h", "engine/builtins/l.h", "engine/extra/x.h",
              "engine/plan/p.h", "engine/run/r.h", "engine/run/fast/q.h", "engine/e.h"]

# Every case: a name, the files to write (path -> text), and the "file:line"
# places the check must report, in order.
INCLUDE_CASES = [
    ("downward_arrows_report_nothing",
     {"engine/run/r.cpp": '#include "engine/plan/p.h"\n#include "engine/front/f.h"\n#include "engine/base/b.h"\n',
      "engine/plan/p.cpp": '#include "engine/builtins/l.h"\n#include <vector>\n',
      "engine/e.cpp": '#include "engine/run/r.h"\n'},
     []),
    ("front_includes_the_run", {"engine/front/f.cpp": '// parse\n#include "engine/run/r.h"\n'}, ["engine/front/f.cpp:2"]),
    ("plan_includes_the_run", {"engine/plan/p.cpp": '#include "engine/run/fast/q.h"\n'}, ["engine/plan/p.cpp:1"]),
    ("builtins_include_the_plan", {"engine/builtins/l.cpp": '#include "engine/plan/p.h"\n'},
     ["engine/builtins/l.cpp:1"]),
    ("rooms_of_one_rank", {"engine/extra/x.cpp": '#include "engine/builtins/l.h"\n'}, ["engine/extra/x.cpp:1"]),
    ("run_includes_the_engine_object", {"engine/run/fast/q.cpp": '#include "engine/e.h"\n'},
     ["engine/run/fast/q.cpp:1"]),
    ("own_room_and_nested_folder", {"engine/run/r.cpp": '#include "engine/run/fast/q.h"\n#include "r.h"\n'}, []),
    ("folder_without_row_is_in_its_parents_room", {"engine/plan/deep/d.cpp": '#include "engine/run/r.h"\n'},
     ["engine/plan/deep/d.cpp:1"]),
]

# Calls: (source -> (strong definitions, references)) and the sources the
# check must report, in order.
CALL_CASES = [
    ("run_calls_down", {"engine/run/r.cpp": (set(), {"plan_it", "parse_it", "memcpy"}),
                        "engine/plan/p.cpp": ({"plan_it"}, set()),
                        "engine/front/f.cpp": ({"parse_it"}, set())}, []),
    ("front_declares_what_the_run_defines",
     {"engine/front/f.cpp": (set(), {"compile_native"}), "engine/run/fast/q.cpp": ({"compile_native"}, set())},
     ["engine/front/f.cpp"]),
    ("builtins_call_the_processor",
     {"engine/builtins/l.cpp": (set(), {"interrupted"}), "engine/run/r.cpp": ({"interrupted"}, set())},
     ["engine/builtins/l.cpp"]),
    ("same_room_calls", {"engine/run/r.cpp": ({"a"}, {"b"}), "engine/run/fast/q.cpp": ({"b"}, {"a"})}, []),
]


def write_tree(root, files, architecture=ARCHITECTURE):
    for path in BASE_FILES:
        write(root, path, "#pragma once\n")
    write(root, "ARCHITECTURE.md", architecture)
    for path, text in files.items():
        write(root, path, text)


class EngineRoomsTest(unittest.TestCase):
    def test_include_cases(self):
        rooms = engine_rooms.read_rooms(ARCHITECTURE)
        for name, files, expected in INCLUDE_CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write_tree(root, files)
                found = engine_rooms.include_arrows(root, rooms)
                self.assertEqual([line.split(": ")[0] for line in found], expected, found)

    def test_call_cases(self):
        rooms = engine_rooms.read_rooms(ARCHITECTURE)
        for name, table, expected in CALL_CASES:
            with self.subTest(name):
                found = engine_rooms.symbol_arrows(rooms, table)
                self.assertEqual([line.split(": ")[0] for line in found], expected, found)

    def test_table_outside_the_section_is_not_read(self):
        self.assertEqual(engine_rooms.read_rooms(ARCHITECTURE),
                         {"engine/base": 1, "engine/front": 2, "engine/builtins": 3, "engine/extra": 3,
                          "engine/plan": 4, "engine/run": 5, "engine": 6})

    def test_exit_status(self):
        for name, architecture, files, status in [
            ("clean", ARCHITECTURE, {}, 0),
            ("arrow_against", ARCHITECTURE, {"engine/base/b.cpp": '#include "engine/plan/p.h"\n'}, 1),
            ("no_table", "# Nothing\n", {}, 1),
            ("room_missing", ARCHITECTURE.replace("`engine/extra/`", "`engine/gone/`"), {}, 1),
            ("no_objects", ARCHITECTURE, {}, 1),
        ]:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write_tree(root, files, architecture)
                argv = ["engine_rooms.py", root]
                if name == "no_objects":
                    argv.append(os.path.join(root, "objects"))
                self.assertEqual(engine_rooms.main(argv), status)


if __name__ == "__main__":
    unittest.main()
