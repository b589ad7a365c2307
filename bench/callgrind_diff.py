#!/usr/bin/env python3
"""Where the instructions of a call go: the per-function difference of two
callgrind profiles (a row with calls, and the same work written out without
them), divided by the number of calls.

Usage: bench/callgrind_diff.py <with calls.out> <without.out> [calls, default 1000000] [rows, default 14]
"""
import re
import subprocess
import sys


def exclusive_costs(path):
    text = subprocess.run(["callgrind_annotate", "--threshold=100", path], capture_output=True, text=True,
                          check=True).stdout
    costs = {}
    for line in text.splitlines():
        m = re.match(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+\S+?:(.*?)( \[.*)?$", line)
        if not m or "PROGRAM TOTALS" in line:
            continue
        # A recursive function's levels ("name'2") count as one.
        name = re.sub(r"'\d+$", "", m.group(2).strip())
        costs[name] = costs.get(name, 0) + int(m.group(1).replace(",", ""))
    return costs


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    calls = int(sys.argv[3]) if len(sys.argv) > 3 else 1_000_000
    rows = int(sys.argv[4]) if len(sys.argv) > 4 else 14
    with_calls, without = exclusive_costs(sys.argv[1]), exclusive_costs(sys.argv[2])
    diff = {k: with_calls.get(k, 0) - without.get(k, 0) for k in with_calls.keys() | without.keys()}
    total = sum(diff.values())
    print(f"{total / calls:.0f} instructions per call")
    for name, cost in sorted(diff.items(), key=lambda kv: -kv[1])[:rows]:
        print(f"{cost / calls:8.0f} {100 * cost / total:5.1f}%  {name[:110]}")


if __name__ == "__main__":
    main()
