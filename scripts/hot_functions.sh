#!/usr/bin/env bash
# Writes the list of functions the Release link of halv and of the component
# libraries places first (cmake/hot_functions.txt): the functions of those
# files that the profiled pages run, hottest first. Grouped, the hot code of a
# page's loop shares few instruction cache lines; spread over the whole text
# (the link order of the object files), it kept evicting itself.
#
# Each argument is a callgrind profile of one page, recorded with names left
# mangled (the list is matched against symbol names), for example with the
# Release build:
#   valgrind --tool=callgrind --demangle=no --instr-atstart=no \
#     --callgrind-out-file=objects.cg build/out/halv --port 8080 --docroot site &
#   (request the page a few times, then)
#   callgrind_control -i on; (request it 20 times); callgrind_control -i off
#   callgrind_control -d; kill %1
#   bash scripts/hot_functions.sh loop.cg data.cg objects.cg
# The list kept here comes from those three pages of bench/pages.sh: each
# loop's code nearly fills the instruction cache, and a page whose loop runs
# other functions (concat) pushes theirs apart when it is added.
# Functions are ordered by the instructions they ran over all the profiles
# (record each page with the same number of requests), so that the few that a
# page's loop runs thousands of times come first and lie together; functions
# under a hundred-thousandth of the total are left out. A name the build no
# longer has is skipped by the link, so a stale list costs speed, never
# correctness.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || { echo "usage: $0 <callgrind profile>..." >&2; exit 2; }
out=cmake/hot_functions.txt
for profile in "$@"; do
  callgrind_annotate --threshold=100 --show=Ir "$profile" |
    awk '/file:function/ { listed = 1 }
         listed && / \[.*(\/halv|\.dylib)\]$/ {
           ir = $1; gsub(",", "", ir)
           name = $0; sub(/ \[[^]]*\]$/, "", name); sub(/^ *[0-9,]+ +\([^)]*\) +/, "", name)
           sub(/^[^:]*:/, "", name); sub(/'"'"'[0-9]+$/, "", name)
           print ir, name }'
done | awk '{ w[$2] += $1; total += $1 } END { for (f in w) if (w[f] >= total / 100000) print w[f], f }' |
  sort -k1,1gr -k2,2 | awk '{ print $2 }' >"$out"
echo "$out: $(wc -l <"$out") functions"
