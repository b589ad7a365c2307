#!/usr/bin/env bash
# Builds the halv Debian package without the tests: build-package/halv_*.deb.
# Profile-guided: an instrumented build (build-pgo-train) serves the training
# pages (bench/training/train.sh), writing where its code went into
# build-pgo-train/profile, and build-package is then compiled anew with that
# profile. HALV_PGO=0 builds the plain package, without the training.
# Needs the build's packages (scripts/packages.txt) and, for the training,
# python3; extra arguments go to the CMake configure steps. JOBS sets how
# many compilations run at once (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

# configure <folder> <CMake arguments...>
configure() {
  local folder=$1
  shift
  cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALV_BUILD_TESTS=OFF "$@"
}

if [ "${HALV_PGO:-1}" = 0 ]; then
  configure build-package -DHALV_PROFILE= "$@"
  cmake --build build-package -j "$jobs"
else
  if ! command -v python3 >/dev/null; then
    echo "the training needs python3 (apt-get install python3), or HALV_PGO=0 for the plain package" >&2
    exit 1
  fi
  profile=$PWD/build-pgo-train/profile
  configure build-pgo-train -DHALV_PROFILE=generate -DHALV_PROFILE_DIR="$profile" "$@"
  cmake --build build-pgo-train -j "$jobs"
  # Counts add up across runs: each training starts from none.
  rm -rf "$profile"
  bash bench/training/train.sh build-pgo-train/out/halv
  if ! compgen -G "$profile/*.gcda" >/dev/null; then
    echo "the training wrote no profile into $profile" >&2
    exit 1
  fi
  configure build-package -DHALV_PROFILE=use -DHALV_PROFILE_DIR="$profile" "$@"
  # Every object anew, since Ninja does not see a new profile as a change, and
  # past ccache, which looks for profile files under other names than these
  # build-relative ones: each object is compiled with this training's profile.
  CCACHE_DISABLE=1 cmake --build build-package -j "$jobs" --clean-first
fi
cd build-package && cpack -G DEB
