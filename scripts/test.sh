#!/usr/bin/env bash
# Checks the formatting of the changed files, then builds and runs every test:
# the Release build (unit and end-to-end tests), then the unit tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer (built with clang),
# then the fuzz targets for a fixed number of inputs each, then the threaded
# suites under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Sets cpu to the CPU seconds (user and system) used so far by the commands
# this script ran. times runs in this shell (a pipe or $(...) would run it in
# a fresh subshell, which has no children yet).
cpu_file=$(mktemp)
fuzz_dir=$(mktemp -d)
trap 'rm -rf "$cpu_file" "$fuzz_dir"' EXIT
read_cpu() {
  times > "$cpu_file"
  cpu=$(awk 'NR == 2 { split($0, f, /[ms ]+/); printf "%d\n", f[1] * 60 + f[2] + f[3] * 60 + f[4] }' "$cpu_file")
}
read_cpu
stage_start=$SECONDS
stage_cpu=$cpu
# Prints how long the stage that just ended took, in wall time and CPU time.
stage_done() {
  read_cpu
  echo "== stage '$1' took $((SECONDS - stage_start)) s ($((cpu - stage_cpu)) CPU-s)"
  stage_start=$SECONDS
  stage_cpu=$cpu
}

# Formatting first: it takes seconds and fails before anything is built. A C
# or C++ file changed since the commit recorded in scripts/format-base must be
# as clang-format 14 (Debian 12's) leaves it.
if ! bash scripts/format.sh --check --changed; then
  echo "not formatted (bash scripts/format.sh --changed formats them)"
  exit 1
fi
stage_done "format check"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALV_BUILD_TESTS=ON
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300)
stage_done "Release build and all tests"

# Line tables are enough for the sanitizers' stack traces and much cheaper to
# build. Only the unit test programs and what they load are built here. clang
# builds them faster than g++ and its UndefinedBehaviorSanitizer also reports
# pointers formed outside an array (-fsanitize=bounds).
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHALV_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
cmake --build build-asan -j "$jobs" --target unit_tests
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The timeout guards against a hang: the script-file program runs every script
# case under the sanitizers, several minutes on two loaded cores.
(cd build-asan && ctest --output-on-failure -j "$jobs" -L unit --timeout 900)
stage_done "ASan/UBSan build and unit tests"

# The fuzz targets and only the libraries they use, unoptimised as above, with
# libFuzzer's coverage (which the unit tests cannot share: it makes frames
# larger than the script tests' small stacks allow). Each target runs a fixed
# number of inputs from its seeds, with a fixed random seed, so that a
# regression in what it covers fails here the same way every time. A
# finding's input is printed with the target's last lines (and replays with:
# build-fuzz/tests/<target> <file>).
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHALV_FUZZ=ON -DHALV_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
cmake --build build-fuzz -j "$jobs" --target fuzz_targets
run_fuzz() {  # <target> <runs> [libFuzzer options]
  local target=$1 runs=$2
  shift 2
  mkdir -p "$fuzz_dir/$target"
  if ! "build-fuzz/tests/$target" "$fuzz_dir/$target" -runs="$runs" -seed=1 -timeout=25 \
    -artifact_prefix="$fuzz_dir/$target-" "$@" > "$fuzz_dir/$target.log" 2>&1; then
    tail -n 80 "$fuzz_dir/$target.log"
    echo "fuzz target $target failed"
    return 1
  fi
  echo "$target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$fuzz_dir/$target.log")"
}
run_fuzz fuzz_request_head 300000 -max_len=4200
run_fuzz fuzz_multipart 60000
run_fuzz fuzz_json_body 40000
run_fuzz fuzz_page_compiler 4000
run_fuzz fuzz_script 300 -max_len=2048
run_fuzz fuzz_regexp 20000 -max_len=512
stage_done "fuzz targets"

# The threaded tests (admission queue, session sweep, application lock, event
# runner, pipeline, Plix's object pools and template cache, the HTTP server's
# connection threads, page workers and stop, the script-timeout watchdog, the
# driver symbol cache, the database connection pool, the log queue) once more under
# ThreadSanitizer, from small programs of just their files, with line tables
# only (enough for its reports). g++ 12 reports false array bounds and string
# overflows on inlined string copies here.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  "-DCMAKE_CXX_FLAGS=-fsanitize=thread -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
tsan_programs="runtime_threaded_tests plix_threaded_tests objects_threaded_tests httpserv_threaded_tests pages_threaded_tests"
tsan_programs+=" module_symbols_threaded_tests keldb_threaded_tests com_threaded_tests dictstream_threaded_tests"
# The threaded test suites, as GoogleTest filter patterns.
tsan_suites="Admission.*:SessionStore.*:StateApi.*:RuntimeWorker.*:RuntimeApi.*:GlobalEvents.*:PageCallbacks.*"
tsan_suites+=":Pipeline.*:GlobalAsaStage.*:PlixPool.*:CompiledTemplate.*:TemplateFiles.*:Application.*:ServerTest.*:Cases/ServerGrace.*"
tsan_suites+=":ScriptWatchdog.*:ServerWorkers.*:ModuleSymbolThreads.*:KeldbPoolThreads.*:KeldbStatementCancel.*"
tsan_suites+=":SlowClients.*:Cases/SlowReaders.*:Cases/SilentReaders.*:Cases/RefusedBodies.*:Cases/HeldAnswers.*:Cases/BodyWays.*"
tsan_suites+=":LogQueue.*:Cases/LogEntries.*:SharedDictionary.*:ApplicationDictionary.*"
cmake --build build-tsan -j "$jobs" --target $tsan_programs
for program in $tsan_programs; do
  TSAN_OPTIONS=halt_on_error=1 timeout 300 "build-tsan/tests/$program" --gtest_brief=1 "--gtest_filter=$tsan_suites"
done
stage_done "ThreadSanitizer build and threaded tests"
