#!/usr/bin/env bash
# Builds the server and starts it on the sample document root (wwwroot/) at
# http://127.0.0.1:5005/. Extra arguments go to halv (for example --port 8080).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec build/out/halv --docroot wwwroot "$@"
