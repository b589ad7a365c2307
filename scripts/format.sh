#!/usr/bin/env bash
# Formats C and C++ sources with clang-format and the project's .clang-format.
#   scripts/format.sh              every .c, .cpp and .h file git tracks
#   scripts/format.sh FILE...      only those files
#   scripts/format.sh --changed    only the files changed since the commit
#                                  recorded in scripts/format-base
#   scripts/format.sh --check ...  changes nothing; lists the files that would
#                                  change and exits 1 when there are any
#                                  (--check --changed is the CI stage)
# A changed file is one that differs between the recorded commit and the
# working tree (committed or not), or an untracked one git does not ignore.
# Files nobody has touched since that commit are left as they are, so that
# the check never asks anyone to reformat code they did not change. A clone
# without that commit (a shallow one) has every file checked instead.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$formatter" ]; then
  echo "clang-format not found (Debian: apt-get install clang-format)" >&2
  exit 2
fi
check=0
changed=0
while [ $# -gt 0 ]; do
  case $1 in
    --check) check=1 ;;
    --changed) changed=1 ;;
    *) break ;;
  esac
  shift
done
sources=('*.c' '*.cpp' '*.h')
if [ "$changed" = 1 ]; then
  base=$(grep -v -e '^#' -e '^$' scripts/format-base | head -n 1)
  if ! git cat-file -e "$base^{commit}" 2> /dev/null; then
    # A shallow clone cannot say what changed: hold every file to the rule
    # instead, which is stricter and still needs no history.
    echo "format.sh: commit $base (scripts/format-base) is not in this clone; checking every file" >&2
    changed=0
  fi
fi
if [ "$changed" = 1 ]; then
  # A git that cannot list them must fail the check, not pass it empty.
  if ! tracked=$(git diff --name-only --diff-filter=d "$base" -- "${sources[@]}") ||
    ! untracked=$(git ls-files --others --exclude-standard -- "${sources[@]}"); then
    echo "format.sh: git could not list the files changed since $base" >&2
    exit 2
  fi
  mapfile -t files < <(printf '%s\n%s\n' "$tracked" "$untracked" | grep -v '^$' | sort -u)
elif [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- "${sources[@]}")
fi
[ "${#files[@]}" -gt 0 ] || exit 0
jobs=$(nproc)
if [ "$check" = 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 16 "$formatter" -i --style=file
  exit 0
fi
# The files in batches first; only when a batch fails, each file alone, to
# name the ones that would change (or that cannot be read).
if printf '%s\0' "${files[@]}" |
  xargs -0 -P "$jobs" -n 16 "$formatter" --style=file --dry-run -Werror > /dev/null 2>&1; then
  exit 0
fi
printf '%s\0' "${files[@]}" |
  xargs -0 -P "$jobs" -I {} sh -c '"$0" --style=file --dry-run -Werror "$1" > /dev/null 2>&1 || echo "$1"' \
    "$formatter" {} | sort
exit 1
