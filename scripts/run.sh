#!/usr/bin/env bash
# Installs what the receiver needs, builds it and starts it headless. On a
# Linux desktop (DISPLAY set) without CORVANE_PLATFORM it drives that desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --run
bash scripts/build.sh --receiver
exec ./build/corvane --headless "$@"
