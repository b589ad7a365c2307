#!/usr/bin/env bash
# Installs what building and running Halvern needs on Debian 12 (the list is
# scripts/packages.txt); with --tests also what only the tests need
# (scripts/packages-test.txt: the browser of the end-to-end check, nginx and
# systemd for the check of the production setup).
set -euo pipefail
cd "$(dirname "$0")/.."
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
export DEBIAN_FRONTEND=noninteractive
packages=$(cat scripts/packages.txt)
if [ "${1:-}" = "--tests" ]; then packages="$packages $(cat scripts/packages-test.txt)"; fi
as_root apt-get update -qq
as_root apt-get install -y -qq --no-install-recommends $packages
