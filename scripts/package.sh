#!/usr/bin/env bash
# Builds the halv Debian package without the tests: build-package/halv_*.deb.
# Needs the build's packages (scripts/packages.txt); extra arguments go to
# the CMake configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALV_BUILD_TESTS=OFF "$@"
cmake --build build-package -j "$(nproc)"
cd build-package && cpack -G DEB
