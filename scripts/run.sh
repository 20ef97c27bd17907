#!/usr/bin/env bash
# Installs what the receiver needs, builds it and starts it headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --run
bash scripts/build.sh --receiver
exec ./build/corvane --headless "$@"
