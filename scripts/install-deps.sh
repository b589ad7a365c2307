#!/usr/bin/env bash
# Installs what building, running and testing Halvern needs on Debian 12
# (the list is scripts/packages.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
export DEBIAN_FRONTEND=noninteractive
as_root apt-get update -qq
as_root apt-get install -y -qq --no-install-recommends $(cat scripts/packages.txt)
