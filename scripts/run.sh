#!/usr/bin/env bash
# Builds the server and starts it on the sample document root (wwwroot/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ -x build/out/halv ]; then
  exec build/out/halv "$@"
fi
echo "built; the server program is not part of this build yet"
