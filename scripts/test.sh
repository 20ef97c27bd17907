#!/usr/bin/env bash
# Everything CI checks, stage by stage; each stage's time is printed, a
# failing stage fails the run and the next stages still run. Arguments go
# to every ctest run.
#
#   format     clang-format --dry-run -Werror over every C++ file
#              (scripts/check-format.sh)
#   build      the dependencies, then the receiver, its tests and benchmarks
#              in build/ (scripts/build.sh; .ci/run sets CORVANE_BUILD_TYPE=
#              Release, the shipped configuration)
#   test       every test through ctest in build/ (unit, end-to-end, web app,
#              X11 and the Wine stage where their tools exist)
#   tidy       clang-tidy over the files the newest commit changed against
#              its first parent (scripts/tidy.sh --changed; CORVANE_TIDY=all
#              checks every file, CORVANE_TIDY=0 leaves the stage out)
#   release    what is shipped: the Release configuration of the receiver
#              in build-release/ (scripts/build-release.sh); after a Release
#              build stage its files come from the compiler cache
#   sanitize   the unit and end-to-end tests built again with clang,
#              AddressSanitizer and UndefinedBehaviorSanitizer in
#              build-sanitize/ (ctest label "sanitize"), then each libFuzzer
#              target of tests/fuzz for CORVANE_FUZZ_SECONDS (label "fuzz")
#   tsan       the tests that use threads built with ThreadSanitizer in
#              build-tsan/ (label "tsan")
#
# CORVANE_SKIP_SANITIZE=1 leaves out the sanitize and tsan stages.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
status=0
timings=()

# Runs one stage, timed; its failure is remembered, not fatal. (Inside a
# stage errexit is off, as in any command tested by ||: the stage
# functions return their failures themselves.)
stage() {
  local name="$1" start=$SECONDS rc=0
  shift
  echo "==== stage $name"
  "$@" || rc=$?
  timings+=("$(printf '%-9s %5d s  %s' "$name" $((SECONDS - start)) "$([ $rc = 0 ] && echo ok || echo FAILED)")")
  [ $rc = 0 ] || status=1
}

# Every sanitizer report of a test or of a receiver it starts lands in
# $1/sanitizer-logs/; any report fails the stage, whatever the tests said.
sanitizer_reports_fail() {
  local logs="$1/sanitizer-logs"
  [ -n "$(ls -A "$logs" 2>/dev/null)" ] || return 0
  for report in "$logs"/*; do
    echo "==== sanitizer report: $report"
    cat "$report"
  done
  return 1
}

test_stage() { (cd build && ctest --output-on-failure -j "$jobs" "$@"); }

tidy_stage() {
  case "${CORVANE_TIDY:-changed}" in
    0) echo "tidy: left out (CORVANE_TIDY=0)" ;;
    all) JOBS="$jobs" bash scripts/tidy.sh ;;
    *) JOBS="$jobs" bash scripts/tidy.sh --changed ;;
  esac
}

# Precompiled headers without a timestamp keep the files that use them
# cacheable (scripts/ccache-env.sh).
clang_configure() {
  local dir="$1"
  shift
  source scripts/ccache-env.sh || return 1
  local launcher=("${CORVANE_LAUNCHER[@]}")
  if [ "${#launcher[@]}" -gt 0 ]; then
    launcher+=("-DCMAKE_CXX_FLAGS=-Xclang -fno-pch-timestamp")
  fi
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCORVANE_BUILD_BENCH=OFF \
    "$@" "${launcher[@]}" >/dev/null
}

sanitize_stage() {
  clang_configure build-sanitize -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_FUZZ=ON \
    -DCORVANE_FUZZ_SECONDS="${CORVANE_FUZZ_SECONDS:-20}" || return 1
  cmake --build build-sanitize -j "$jobs" || return 1
  local logs="$PWD/build-sanitize/sanitizer-logs" rc=0
  rm -rf "$logs" && mkdir -p "$logs"
  (
    cd build-sanitize
    export ASAN_OPTIONS="log_path=$logs/report:detect_stack_use_after_return=1:strict_string_checks=1"
    export UBSAN_OPTIONS="log_path=$logs/report:print_stacktrace=1"
    ctest --output-on-failure -j "$jobs" -L sanitize "$@"
  ) || rc=1
  sanitizer_reports_fail build-sanitize || rc=1
  (cd build-sanitize && ctest --output-on-failure -j "$jobs" -L fuzz "$@") || rc=1
  return $rc
}

# The suites whose code runs on more than one thread: the log writer, the
# update timer thread and checks, the capture thread, discovery, the firewall
# watch, the status window's check thread, a server on a thread of its own
# (the pairing routes, streaming bodies, connection limits), and end to end
# tray mode's server thread, streaming, logging, shutdown, the update feed,
# discovery, the control session and the clipboard.
TSAN_TESTS='^tsan\.(unit\.(AsyncSink|Logging|TimerThread|UpdateManagerTest|EveryOutcome/AutoCheckOutcome|DesktopStreamerTest|Cases/DesktopStreamerOpenFailure|DiscoveryTest|DiscoveryStart|FirewallWatch|StatusWindowTest|StatusWindowPairing|PairingManagerTest|PairingRoutesTest|StreamingRoute|ConnectionLimits)|e2e\.(TrayMode|Args/TrayModeArgs|StreamingTest|Logging|UnreadStderr|Shutdown|Signals/ShutdownBySignal|UpdateFeed|DiscoveryAppsTest|ControlSessionTest|ClipboardTest))\.'

tsan_stage() {
  clang_configure build-tsan -DCORVANE_TSAN=ON || return 1
  cmake --build build-tsan -j "$jobs" --target unit_tests e2e_tests || return 1
  local logs="$PWD/build-tsan/sanitizer-logs" rc=0
  rm -rf "$logs" && mkdir -p "$logs"
  (
    cd build-tsan
    export TSAN_OPTIONS="log_path=$logs/report:second_deadlock_stack=1"
    ctest --output-on-failure -j "$jobs" -L tsan -R "$TSAN_TESTS" "$@"
  ) || rc=1
  sanitizer_reports_fail build-tsan || rc=1
  return $rc
}

stage format bash scripts/check-format.sh
stage build bash -c 'bash scripts/install-deps.sh && bash scripts/build.sh'
stage test test_stage "$@"
stage tidy tidy_stage
stage release bash scripts/build-release.sh
if [ "${CORVANE_SKIP_SANITIZE:-0}" != 1 ]; then
  stage sanitize sanitize_stage "$@"
  stage tsan tsan_stage "$@"
fi

echo "==== stages"
printf '%s\n' "${timings[@]}"
exit "$status"
