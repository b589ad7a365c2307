"""What the layering checks and their own tests share."""
import os
import sys


def report(found, summary):
    """Prints each fault found and, if any, the summary on stderr: the exit status."""
    for line in found:
        print(line)
    if found:
        # The faults first, then the summary, when both streams go to one log.
        sys.stdout.flush()
        print(summary, file=sys.stderr)
        return 1
    return 0


def engine_sources(root, folder="engine", suffixes=(".cpp", ".h")):
    """The source files below `folder`, as paths from `root` with "/", in a fixed order."""
    for directory, subdirs, files in os.walk(os.path.join(root, folder)):
        subdirs.sort()
        for name in sorted(files):
            if name.endswith(suffixes):
                yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")


def write(root, path, text):
    """Writes one file of a scratch tree, making its folders."""
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as out:
        out.write(text)
