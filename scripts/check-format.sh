#!/usr/bin/env bash
# Checks that every C++ file of the repository is formatted as .clang-format
# says (clang-format --dry-run -Werror); lists the files that are not.
# `clang-format -i FILE` formats one.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null 2>&1 || { echo "format: clang-format is not installed" >&2; exit 2; }
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' '*.c' '*.cc')
status=0
printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "${JOBS:-$(nproc)}" clang-format --dry-run -Werror || status=$?
if [ "$status" -ne 0 ]; then
  echo "format: files above differ from .clang-format; run clang-format -i on them" >&2
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format says"
