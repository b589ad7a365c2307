#!/usr/bin/env python3
"""The include layering check on small trees: each case writes a few files
under a temporary root and states the violations the check must report."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from layering_common import write  # noqa: E402
import include_layers  # noqa: E402

ARCHITECTURE = """# Test tree

## Folders

| layer | folder | job |
|---|---|---|
| 1 | `com/` | lowest |
| 2 | `text/` | sibling of httpserv |
| 2 | `httpserv/` | sibling of text |
| 3 | `runtime/` | above both |
| 4 | `host/` | top |
| module | `engine/` | loaded at run time |
| - | `tests/` | not checked |

## Other

| 1 | `ignored/` | a table outside the section |
"""

# Every case: a name, the files to write (path -> text), and the
# "file:line" places the check must report, in order.
CASES = [
    ("clean_tree_reports_nothing",
     {"runtime/a.h": '#include "text/t.h"\n#include "httpserv/s.h"\n#include "com/include/kel.h"\n',
      "host/main.cpp": '#include "runtime/a.h"\n#include <vector>\n#include "missing.h"\n'},
     []),
    ("lower_folder_includes_upper",
     {"text/t.cpp": '// text\n#include "runtime/a.h"\n'},
     ["text/t.cpp:2"]),
    ("siblings_of_one_layer",
     {"text/t.cpp": '#include "httpserv/s.h"\n'},
     ["text/t.cpp:1"]),
    ("angle_bracket_include_of_upper",
     {"httpserv/s.cpp": "#include <host/h.h>\n"},
     ["httpserv/s.cpp:1"]),
    ("relative_include_reaching_upper",
     {"text/deep/t.cpp": '#include "../../runtime/a.h"\n'},
     ["text/deep/t.cpp:1"]),
    ("same_folder_relative_include",
     {"runtime/b.cpp": '#include "a.h"\n'},
     []),
    ("module_sees_only_the_lowest_layer",
     {"engine/e.cpp": '#include "kel.h"\n#include "com/include/kel.h"\n#include "text/t.h"\n'},
     ["engine/e.cpp:3"]),
    ("server_folder_includes_a_module",
     {"host/h.cpp": '#include "engine/e.h"\n'},
     ["host/h.cpp:1"]),
    ("unchecked_folders_include_anything",
     {"tests/x.cpp": '#include "host/h.h"\n#include "engine/e.h"\n'},
     []),
]

BASE_FILES = ["com/include/kel.h", "text/t.h", "httpserv/s.h", "runtime/a.h", "host/h.h", "engine/e.h"]


def write_tree(root, files):
    for path in BASE_FILES:
        write(root, path, "#pragma once\n")
    write(root, "ARCHITECTURE.md", ARCHITECTURE)
    for path, text in files.items():
        write(root, path, text)


class IncludeLayersTest(unittest.TestCase):
    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write_tree(root, files)
                with open(os.path.join(root, "ARCHITECTURE.md"), encoding="utf-8") as page:
                    layers = include_layers.read_layers(page.read())
                found = include_layers.violations(root, layers)
                self.assertEqual([line.split(": ")[0] for line in found], expected, found)

    def test_table_outside_the_section_is_not_read(self):
        layers = include_layers.read_layers(ARCHITECTURE)
        self.assertEqual(layers.ranks, {"com": 1, "text": 2, "httpserv": 2, "runtime": 3, "host": 4})
        self.assertEqual(layers.modules, {"engine"})

    def test_exit_status(self):
        for name, text, files, status in [
            ("clean", ARCHITECTURE, {}, 0),
            ("violation", ARCHITECTURE, {"com/c.cpp": '#include "host/h.h"\n'}, 1),
            ("no_table", "# Nothing\n", {}, 1),
            ("folder_missing", ARCHITECTURE.replace("`host/`", "`gone/`"), {}, 1),
        ]:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write_tree(root, files)
                write(root, "ARCHITECTURE.md", text)
                self.assertEqual(include_layers.main(["include_layers.py", root]), status)


if __name__ == "__main__":
    unittest.main()
