#!/usr/bin/env bash
# Installs the dependencies, builds the receiver and starts it headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
exec ./build/corvane --headless "$@"
