#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the receiver's sources and
# main.cpp; any finding fails the run. The compile commands come from a
# configure-only tree, build-tidy/, without precompiled headers (clang-tidy
# cannot read the compiler's).
#
#   tidy.sh [FILE...]    the named files instead of all of them
#
# A full run costs about 20 s of CPU per source file (Asio and Beast are
# parsed anew for each): several minutes on a machine with a few cores.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v run-clang-tidy >/dev/null 2>&1 || { echo "tidy: run-clang-tidy is not installed" >&2; exit 2; }
cmake -S . -B build-tidy -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF >/dev/null
if [ "$#" -eq 0 ]; then
  set -- "$PWD/receiver/" "$PWD/main.cpp"
fi
run-clang-tidy -quiet -j "${JOBS:-$(nproc)}" -p build-tidy "$@"
