#!/usr/bin/env bash
# Installs every build and test dependency from Debian packages.
# Idempotent and non-interactive: packages already present are not touched,
# and the package lists are refreshed only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential
  cmake
  pkg-config
  libboost1.81-dev
  libboost-url1.81-dev
  nlohmann-json3-dev
  libsodium-dev
  libspdlog-dev
  libfmt-dev
  libqrencode-dev
  libspng-dev
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libzbar-dev
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
