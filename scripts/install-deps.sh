#!/usr/bin/env bash
# Installs what building, running and testing Halvern needs on Debian 12.
set -euo pipefail
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
packages=(
  build-essential cmake ninja-build ccache pkg-config
  libssl-dev uuid-dev unixodbc-dev libsqliteodbc
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3 openssl curl
)
export DEBIAN_FRONTEND=noninteractive
as_root apt-get update -qq
as_root apt-get install -y -qq --no-install-recommends "${packages[@]}"
