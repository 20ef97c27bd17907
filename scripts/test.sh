#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test through
# ctest; with CORVANE_TIDY=1 clang-tidy checks the receiver's sources first
# (scripts/tidy.sh; minutes of CPU, so not on by default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ "${CORVANE_TIDY:-0}" = "1" ]; then
  bash scripts/tidy.sh
fi
cd build
ctest --output-on-failure -j "$(nproc)" "$@"
