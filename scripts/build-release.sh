#!/usr/bin/env bash
# Builds what is shipped, as it is shipped: the Release configuration of the
# receiver in build-release/ (no tests, no benchmarks, no release tool),
# with warnings as errors unless CORVANE_WARNINGS_AS_ERRORS=OFF.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache-env.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release \
  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF \
  -DCORVANE_WARNINGS_AS_ERRORS="${CORVANE_WARNINGS_AS_ERRORS:-ON}" "${CORVANE_LAUNCHER[@]}" >/dev/null
cmake --build build-release -j "${JOBS:-$(nproc)}" --target corvane
