#!/usr/bin/env bash
# Everything the benchmarks need in one command: installs the build packages
# and the benchmark tools (scripts/install-deps.sh --bench; as root, or
# through sudo), then makes the Release build in build/ with the Google
# Benchmark programs (-DHALV_BUILD_BENCH=ON). Further arguments go to cmake.
#   bash scripts/bench-setup.sh
#   bash bench/pages.sh; bash bench/http.sh
#   bash bench/run_loop_compare.sh; bash bench/engine_calls.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --bench
bash scripts/build.sh -DHALV_BUILD_BENCH=ON "$@"
