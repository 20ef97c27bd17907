#!/usr/bin/env bash
# The screen stream's figures in one run: the reach table, the traffic and
# processor time of a still and a changing screen on the virtual desktop and
# on an X display showing text, bits per second and PSNR within bandwidth
# budgets, and the phone's capture-to-drawn age. With a second build given,
# each figure that a receiver binary gives is measured for both, side by side.
#
#   bench/stream_figures.sh [BUILD_DIR=build] [OTHER_BUILD_DIR]
#
# Needs Xvfb and xmessage (x11-utils) for the X figures and node with
# playwright-core (tests/web) for the phone's; each part is left out with a
# line saying so when its tools are missing.
set -u
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
other="${2:+$(cd "$2" && pwd)}"
seconds="${STREAM_FIGURES_SECONDS:-4}"

binaries=("$build/corvane")
[ -n "$other" ] && binaries+=("$other/corvane")

echo "== reach (this build's viewport; the phone shows whole frames)"
"$build/bench/reach_table"

echo
echo "== still and changing screen, virtual desktop"
for binary in "${binaries[@]}"; do
  CORVANE_BENCH_BINARY="$binary" "$build/bench/stream_traffic_bench" "$seconds"
done

if command -v Xvfb > /dev/null && command -v xmessage > /dev/null; then
  display=":$((90 + RANDOM % 100))"
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp > /dev/null 2>&1 &
  xvfb=$!
  text="$(mktemp)"
  for _ in 1 2 3 4 5 6 7 8 9 10 11 12; do cat "$here/bench/stream_figures.sh" "$here/README.md"; done |
    pr -4 -t -w 330 > "$text"
  sleep 1
  DISPLAY="$display" xmessage -geometry 1920x1080+0+0 -file "$text" > /dev/null 2>&1 &
  viewer=$!
  sleep 1
  echo
  echo "== still and changing screen, X display $display full of text"
  for binary in "${binaries[@]}"; do
    DISPLAY="$display" CORVANE_BENCH_PLATFORM=x11 CORVANE_BENCH_BINARY="$binary" \
      "$build/bench/stream_traffic_bench" "$seconds"
  done
  echo
  echo "== bandwidth budgets on that screen (none: every frame at the stream's quality)"
  DISPLAY="$display" CORVANE_PLATFORM=x11 "$build/bench/stream_budget_bench" 10
  kill "$viewer" "$xvfb" 2> /dev/null
  rm -f "$text"
else
  echo "X figures left out: Xvfb or xmessage is missing"
fi

echo
if [ -d "$here/tests/web/node_modules/playwright-core" ] && command -v node > /dev/null; then
  echo "== the phone: capture-to-drawn age (p50 / p95)"
  node "$here/tests/web/bench/phone-latency.mjs" --binary "$build/corvane" \
    ${other:+--compare "$other/corvane"} --rounds 10 --launches 1 | grep -i -A1 "screen age"
else
  echo "phone figures left out: node or playwright-core (tests/web) is missing"
fi
