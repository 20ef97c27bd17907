#!/usr/bin/env bash
# Configures and builds in build/.
#
#   build.sh              the receiver, its tests and its benchmarks (warnings
#                         are errors when CORVANE_WARNINGS_AS_ERRORS=ON, as in CI)
#   build.sh --receiver   the receiver alone; a build folder already set up
#                         with tests keeps them (they are just not built)
#
# CORVANE_BUILD_TYPE picks the configuration (default RelWithDebInfo); CI
# builds the shipped one, Release, so that the release stage finds every
# file of the receiver compiled already.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache-env.sh
if [ "${1:-}" = "--receiver" ]; then
  if [ -f build/CMakeCache.txt ]; then
    cmake -S . -B build "${CORVANE_LAUNCHER[@]}" >/dev/null
  else
    cmake -S . -B build -DCMAKE_BUILD_TYPE="${CORVANE_BUILD_TYPE:-RelWithDebInfo}" \
      -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF "${CORVANE_LAUNCHER[@]}" >/dev/null
  fi
  cmake --build build -j "$(nproc)" --target corvane
  exit 0
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE="${CORVANE_BUILD_TYPE:-RelWithDebInfo}" \
  -DCORVANE_BUILD_TESTS=ON -DCORVANE_BUILD_BENCH=ON \
  -DCORVANE_WARNINGS_AS_ERRORS="${CORVANE_WARNINGS_AS_ERRORS:-OFF}" "${CORVANE_LAUNCHER[@]}" >/dev/null
cmake --build build -j "$(nproc)"
