#!/usr/bin/env bash
# Release build of the server and its component libraries into build/out,
# without the tests (scripts/test.sh builds those).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALV_BUILD_TESTS=OFF "$@"
cmake --build build -j "$jobs"
