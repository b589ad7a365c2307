#!/usr/bin/env bash
# Installs what building and running Halvern needs on Debian 12 (the list is
# scripts/packages.txt: the compiler and the libraries' headers, the ODBC
# driver manager and SQLite driver); with --tests also what only the tests
# need (scripts/packages-test.txt: GoogleTest, clang for the sanitizer
# builds, clang-format for the format check, a PostgreSQL server and its
# ODBC driver, the browser of the end-to-end check, nginx, systemd and
# lintian for the check of the production setup); with --bench also what the benchmark scripts compare
# against and drive (scripts/packages-bench.txt: Google Benchmark, wrk,
# nginx, PHP-FPM with its SQLite extension, Lua 5.4). A web server needs none
# of them: it installs the halv package (docs/production.md).
set -euo pipefail
cd "$(dirname "$0")/.."
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
export DEBIAN_FRONTEND=noninteractive
packages=$(cat scripts/packages.txt)
for flag in "$@"; do
  case $flag in
    --tests) packages="$packages $(cat scripts/packages-test.txt)" ;;
    --bench) packages="$packages $(cat scripts/packages-bench.txt)" ;;
    *) echo "unknown option $flag (--tests, --bench)" >&2; exit 2 ;;
  esac
done
as_root apt-get update -qq
as_root apt-get install -y -qq --no-install-recommends $packages
