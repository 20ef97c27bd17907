#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the receiver's sources and
# main.cpp; any finding fails the run. The compile commands come from a
# configure-only tree, build-tidy/, without precompiled headers (clang-tidy
# cannot read the compiler's).
#
#   tidy.sh              every source file
#   tidy.sh FILE...      the named files
#   tidy.sh --changed    the files the newest commit changed against its
#                        first parent (git diff HEAD^1 HEAD): CI's check of
#                        a change, which needs no other branch and works on
#                        a fresh clone. A changed header stands for the
#                        source file of the same name beside it. Without a
#                        parent (the first commit, a clone of depth 1) every
#                        file is checked.
#
# Only files with a compile command are checked: the win32 sources are not
# built on Linux. A full run costs about 4 s of CPU per source file (Asio
# and Beast are parsed anew for each): some five minutes on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v run-clang-tidy >/dev/null 2>&1 || { echo "tidy: run-clang-tidy is not installed" >&2; exit 2; }

changed_sources() {
  local base
  if ! base="$(git rev-parse -q --verify 'HEAD^1' 2>/dev/null)"; then
    echo "tidy: HEAD has no parent here; checking every file" >&2
    echo "$PWD/receiver/"
    echo "$PWD/main.cpp"
    return
  fi
  git diff --name-only --diff-filter=d "$base" HEAD -- 'receiver/*.cpp' 'receiver/*.hpp' main.cpp |
    while read -r file; do
      case "$file" in
        *.hpp) file="${file%.hpp}.cpp"; [ -f "$file" ] || continue ;;
      esac
      echo "$PWD/$file"
    done | sort -u
}

if [ "${1:-}" = "--changed" ]; then
  mapfile -t files < <(changed_sources)
  if [ "${#files[@]}" -eq 0 ]; then
    echo "tidy: the newest commit changes no source file of the receiver"
    exit 0
  fi
  set -- "${files[@]}"
  echo "tidy: checking $# file(s) of the newest commit"
elif [ "$#" -eq 0 ]; then
  set -- "$PWD/receiver/" "$PWD/main.cpp"
fi
cmake -S . -B build-tidy -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF >/dev/null
run-clang-tidy -quiet -j "${JOBS:-$(nproc)}" -p build-tidy "$@"
