#!/usr/bin/env python3
"""scripts/format.sh --check --changed on a scratch git tree: a base commit
holding one badly formatted file, then each case's change after it. The
script and .clang-format are copied from the source tree given as argument."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

SOURCE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else
                         os.path.join(os.path.dirname(__file__), "..", ".."))

GOOD = "int f() { return 1; }\n"
BAD = "int  f( ){return 1;}\n"

# Every case: a name, what it does to the tree after the base commit, the
# exit status of the check and the files it must name, in order.
CASES = [
    ("untouched_bad_file_is_not_checked", [], 0, []),
    ("changed_bad_file_fails", [("write", "old_bad.cpp", BAD + GOOD)], 1, ["old_bad.cpp"]),
    ("changed_file_formatted_passes", [("write", "old_bad.cpp", GOOD)], 0, []),
    ("badly_formatted_edit_of_a_good_file", [("write", "lib/good.h", GOOD + "int  g ;\n")], 1, ["lib/good.h"]),
    ("committed_change_fails_too", [("write", "lib/good.h", BAD), ("commit",)], 1, ["lib/good.h"]),
    ("change_spread_over_commits", [("write", "lib/good.h", BAD), ("commit",), ("write", "n.c", BAD),
                                    ("commit",)], 1, ["lib/good.h", "n.c"]),
    ("new_untracked_file_fails", [("write", "new.cpp", BAD)], 1, ["new.cpp"]),
    ("ignored_file_is_not_checked", [("write", ".gitignore", "gen/\n"), ("write", "gen/x.cpp", BAD)], 0, []),
    ("deleted_file_is_not_checked", [("remove", "old_bad.cpp")], 0, []),
    ("other_languages_are_not_checked", [("write", "tool.py", "x  =  1\n"), ("write", "notes.txt", BAD)], 0, []),
]


def git(root, *args):
    env = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t",
               GIT_COMMITTER_EMAIL="t@t", GIT_CONFIG_NOSYSTEM="1", HOME=root)
    return subprocess.run(["git", *args], cwd=root, env=env, check=True, capture_output=True, timeout=60,
                          text=True).stdout.strip()


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as out:
        out.write(text)


def make_tree(root):
    """The base commit, recorded in scripts/format-base as the script expects."""
    os.makedirs(os.path.join(root, "scripts"))
    shutil.copy(os.path.join(SOURCE, "scripts", "format.sh"), os.path.join(root, "scripts"))
    shutil.copy(os.path.join(SOURCE, ".clang-format"), root)
    write(root, "old_bad.cpp", BAD)
    write(root, "lib/good.h", GOOD)
    git(root, "init", "-q")
    git(root, "add", "-A")
    git(root, "commit", "-q", "-m", "base")
    write(root, "scripts/format-base", "# base\n" + git(root, "rev-parse", "HEAD") + "\n")
    git(root, "add", "-A")
    git(root, "commit", "-q", "-m", "record the base")


def check(root, *args):
    run = subprocess.run(["bash", "scripts/format.sh", *args], cwd=root, capture_output=True, text=True,
                         timeout=60)
    return run.returncode, run.stdout.split(), run.stderr


def run_case(steps):
    """The check's status, the files it named and its errors after `steps`."""
    with tempfile.TemporaryDirectory() as root:
        make_tree(root)
        for step in steps:
            if step[0] == "write":
                write(root, step[1], step[2])
            elif step[0] == "remove":
                os.remove(os.path.join(root, step[1]))
            else:
                git(root, "add", "-A")
                git(root, "commit", "-q", "-m", "change")
        return check(root, "--check", "--changed")


class FormatCheckTest(unittest.TestCase):
    def test_cases(self):
        # Each case is a process or two of git and clang-format: run side by side.
        with ThreadPoolExecutor(max_workers=len(CASES)) as pool:
            results = list(pool.map(lambda case: run_case(case[1]), CASES))
        for (name, _, status, named), (got_status, got_named, err) in zip(CASES, results):
            with self.subTest(name):
                self.assertEqual((got_status, got_named), (status, named), err)

    def test_formatting_the_changed_files_leaves_the_others(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root)
            write(root, "lib/good.h", BAD)
            self.assertEqual(check(root, "--changed")[0], 0)
            self.assertEqual(check(root, "--check", "--changed")[:2], (0, []))
            with open(os.path.join(root, "old_bad.cpp"), encoding="utf-8") as untouched:
                self.assertEqual(untouched.read(), BAD)

    def test_base_missing_from_the_clone_checks_every_file(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root)
            write(root, "scripts/format-base", "0123456789abcdef0123456789abcdef01234567\n")
            status, named, err = check(root, "--check", "--changed")
            self.assertEqual((status, named), (1, ["old_bad.cpp"]))
            self.assertIn("not in this clone", err)


if __name__ == "__main__":
    if not shutil.which("git") or not (shutil.which("clang-format-14") or shutil.which("clang-format")):
        print("git or clang-format is missing: skipped")
        sys.exit(77)
    unittest.main()
