#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the receiver's sources and
# main.cpp, using build/compile_commands.json; any finding fails the run.
#
#   tidy.sh [FILE...]    the named files instead of all of them
#
# A full run costs about 20 s of CPU per source file (Asio and Beast are
# parsed anew for each): several minutes on a machine with a few cores.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v run-clang-tidy >/dev/null 2>&1 || { echo "tidy: run-clang-tidy is not installed" >&2; exit 2; }
[ -f build/compile_commands.json ] || { echo "tidy: build/compile_commands.json is missing; run scripts/build.sh" >&2; exit 2; }
if [ "$#" -eq 0 ]; then
  set -- "$PWD/receiver/" "$PWD/main.cpp"
fi
run-clang-tidy -quiet -j "${JOBS:-$(nproc)}" -p build "$@"
