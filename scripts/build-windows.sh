#!/usr/bin/env bash
# Cross-compiles the headless receiver for Windows: corvane.exe, statically
# linked, and the Windows programs of the Wine test stage (tests/windows).
# The libraries come from scripts/windows-deps/build.sh, which builds them
# once per machine into a cache folder outside the clone.
#
#   scripts/build-windows.sh [BUILD_DIR]    (default: build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build-windows}"
source scripts/ccache-env.sh

start=$SECONDS
prefix="$(bash scripts/windows-deps/build.sh | tail -n 1)"
echo "build-windows: libraries ready in $((SECONDS - start)) s ($prefix)"

# A cache configured against another prefix holds its paths; start afresh.
if [ -f "$build_dir/CMakeCache.txt" ] &&
   ! grep -qxF "CORVANE_WINDOWS_PREFIX:PATH=$prefix" "$build_dir/CMakeCache.txt"; then
  rm -f "$build_dir/CMakeCache.txt"
fi

start=$SECONDS
cmake -S . -B "$build_dir" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" \
  -DCORVANE_WINDOWS_PREFIX:PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCORVANE_BUILD_TESTS=ON \
  -DCORVANE_WARNINGS_AS_ERRORS="${CORVANE_WARNINGS_AS_ERRORS:-OFF}" \
  -DCORVANE_BUILD_BENCH=OFF "${CORVANE_LAUNCHER[@]}" >/dev/null
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}"
echo "build-windows: cross build in $((SECONDS - start)) s: $build_dir/corvane.exe"
