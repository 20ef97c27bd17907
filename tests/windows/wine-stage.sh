#!/usr/bin/env bash
# The desktop of the Wine stage: an Xvfb X server and a Wine prefix.
#
#   wine-stage.sh start DIR   starts Xvfb (-noreset, so that the server
#                             outlives every client), paints its root window
#                             in a known colour, creates the Wine prefix in
#                             DIR/prefix once (wineboot -i) and writes
#                             DIR/env, the variables the tests run Wine with
#   wine-stage.sh stop DIR    ends the prefix's wineserver and the X server
#
# Wine's own installers of .NET and Gecko are switched off
# (WINEDLLOVERRIDES): they would offer downloads, and nothing here needs them.
set -euo pipefail

command="${1:?start or stop}"
dir="${2:?stage folder}"
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"

ROOT_COLOUR_HEX="#3366cc"
ROOT_COLOUR_RGB="51,102,204"
SCREEN="1920x1080"

export WINEPREFIX="$dir/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

stop_stage() {
  if [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
  fi
  if [ -f "$dir/xvfb.pid" ]; then
    local pid
    pid="$(cat "$dir/xvfb.pid")"
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "Xvfb" ]; then
      kill "$pid"
      for _ in $(seq 50); do [ -d "/proc/$pid" ] || break; sleep 0.1; done
    fi
    rm -f "$dir/xvfb.pid"
  fi
  rm -f "$dir/env"
}

case "$command" in
  stop)
    stop_stage
    exit 0
    ;;
  start) ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac

stop_stage  # whatever an interrupted earlier run left

start=$SECONDS
rm -f "$dir/display"
setsid Xvfb -displayfd 3 -screen 0 "${SCREEN}x24" -noreset -nolisten tcp \
  3>"$dir/display" >"$dir/xvfb.log" 2>&1 </dev/null &
echo $! >"$dir/xvfb.pid"
for _ in $(seq 300); do
  [ -s "$dir/display" ] && break
  if ! [ -d "/proc/$(cat "$dir/xvfb.pid")" ]; then
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
[ -s "$dir/display" ] || { echo "Xvfb did not report its display" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$dir/display")"
xsetroot -solid "$ROOT_COLOUR_HEX"
# A US keyboard as a PC has it: Xvfb's default map also has the ISO key
# beside the left Shift (<>) and keypad parentheses, and Wine's VkKeyScanW
# would report those keys for '<', '(' and ')'.
xmodmap -e 'keycode 94 =' -e 'keycode 187 =' -e 'keycode 188 ='
echo "wine-stage: Xvfb on $DISPLAY in $((SECONDS - start)) s"

if [ ! -f "$WINEPREFIX/.corvane-ready" ]; then
  start=$SECONDS
  rm -rf "$WINEPREFIX"
  wineboot -i >"$dir/wineboot.log" 2>&1 || { cat "$dir/wineboot.log" >&2; exit 1; }
  wineserver -w
  touch "$WINEPREFIX/.corvane-ready"
  echo "wine-stage: Wine prefix created in $((SECONDS - start)) s"
fi

# wineboot links the user's shell folders (Desktop, Documents, Downloads, ...)
# to the real home folder. The stage's programs get real folders of their own,
# so that nothing they write (an upload, say) lands outside the stage folder.
for folder in "$WINEPREFIX"/drive_c/users/*/*; do
  if [ -L "$folder" ]; then
    rm "$folder"
    mkdir "$folder"
  fi
done

cat >"$dir/env" <<EOF
DISPLAY=$DISPLAY
WINEPREFIX=$WINEPREFIX
WINEDEBUG=$WINEDEBUG
WINEDLLOVERRIDES=$WINEDLLOVERRIDES
CORVANE_TEST_ROOT_COLOUR=$ROOT_COLOUR_RGB
CORVANE_TEST_MONITORS=${SCREEN}+0+0
EOF
