#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test through
# ctest. Then the sanitizer stage: the unit and end-to-end tests built again
# with clang, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitize/ (ctest label "sanitize"), and each libFuzzer target of
# tests/fuzz run for CORVANE_FUZZ_SECONDS (label "fuzz"). Arguments go to
# every ctest run. CORVANE_SKIP_SANITIZE=1 leaves the stage out.
# With CORVANE_TIDY=1 clang-tidy checks the receiver's sources first
# (scripts/tidy.sh; minutes of CPU, so not on by default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ "${CORVANE_TIDY:-0}" = "1" ]; then
  bash scripts/tidy.sh
fi
status=0
(cd build && ctest --output-on-failure -j "$(nproc)" "$@") || status=$?

if [ "${CORVANE_SKIP_SANITIZE:-0}" = 1 ]; then
  exit "$status"
fi

# Precompiled headers without a timestamp keep the files that use them
# cacheable (scripts/ccache-env.sh).
source scripts/ccache-env.sh
launcher=("${CORVANE_LAUNCHER[@]}")
if [ "${#launcher[@]}" -gt 0 ]; then
  launcher+=("-DCMAKE_CXX_FLAGS=-Xclang -fno-pch-timestamp")
fi
CC=clang-14 CXX=clang++-14 cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_FUZZ=ON -DCORVANE_BUILD_BENCH=OFF \
  -DCORVANE_FUZZ_SECONDS="${CORVANE_FUZZ_SECONDS:-20}" "${launcher[@]}" >/dev/null
cmake --build build-sanitize -j "$(nproc)"

# Every sanitizer report of a test or of a receiver it starts lands in
# sanitizer-logs/; any report fails the stage, whatever the test concluded.
logs="$PWD/build-sanitize/sanitizer-logs"
rm -rf "$logs" && mkdir -p "$logs"
(
  cd build-sanitize
  export ASAN_OPTIONS="log_path=$logs/report:detect_stack_use_after_return=1:strict_string_checks=1"
  export UBSAN_OPTIONS="log_path=$logs/report:print_stacktrace=1"
  ctest --output-on-failure -j "$(nproc)" -L sanitize "$@"
) || status=$?
if [ -n "$(ls -A "$logs")" ]; then
  for report in "$logs"/*; do
    echo "==== sanitizer report: $report"
    cat "$report"
  done
  status=1
fi
(cd build-sanitize && ctest --output-on-failure -j "$(nproc)" -L fuzz "$@") || status=$?
exit "$status"
