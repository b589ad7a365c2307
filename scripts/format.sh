#!/usr/bin/env bash
# Formats C and C++ sources with clang-format and the project's .clang-format.
#   scripts/format.sh              every .c, .cpp and .h file git tracks
#   scripts/format.sh FILE...      only those files
#   scripts/format.sh --check ...  changes nothing; lists the files that would
#                                  change and exits 1 when there are any
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$formatter" ]; then
  echo "clang-format not found (Debian: apt-get install clang-format)" >&2
  exit 2
fi
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
fi
if [ "$check" = 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$formatter" -i --style=file
  exit 0
fi
unformatted=0
for f in "${files[@]}"; do
  if ! "$formatter" --style=file "$f" | cmp -s - "$f"; then
    echo "$f"
    unformatted=1
  fi
done
exit "$unformatted"
