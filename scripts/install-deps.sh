#!/usr/bin/env bash
# Installs the dependencies from Debian packages.
#
#   install-deps.sh          everything: building and running the receiver,
#                            its tests, benchmarks, web app tests and the
#                            Windows build with its Wine stage
#   install-deps.sh --run    only what building and running the receiver needs
#
# Idempotent and non-interactive: packages already present are not touched,
# and the package lists are refreshed only when something is missing.
set -euo pipefail

scope="all"
case "${1:-}" in
  --run) scope="run" ;;
  "") ;;
  *) echo "usage: $0 [--run]" >&2; exit 2 ;;
esac

# Building and running the receiver.
RUN_PACKAGES=(
  build-essential
  cmake
  pkg-config
  libboost1.81-dev
  libboost-url1.81-dev
  nlohmann-json3-dev
  # Command-line arguments (header-only; a Windows build reads the same headers).
  libcli11-dev
  libsodium-dev
  libspdlog-dev
  libfmt-dev
  libqrencode-dev
  libspng-dev
  libturbojpeg0-dev
  libswscale-dev
  libavutil-dev
  # The update client: HTTPS (libcurl), zstd packages and deltas, tar
  # archives (libarchive).
  libcurl4-openssl-dev
  # The feed tests' HTTPS file server (real 404s for missing files).
  libssl-dev
  libzstd-dev
  libarchive-dev
  # The X11 platform (CORVANE_PLATFORM=x11), linked into every build away
  # from Windows.
  libx11-dev
  libxtst-dev
  libxrandr-dev
  libxext-dev
  libxinerama-dev
  libxdamage-dev
  libxfixes-dev
  libxdo-dev
  # Keysyms to the characters they type (xkb_keysym_to_utf32).
  libxkbcommon-dev
  # Tray mode on X11: the StatusNotifierItem over GDBus, the status window's
  # fonts through Xft.
  libglib2.0-dev
  libxft-dev
)

# The tests, the benchmarks and the Windows build.
TEST_PACKAGES=(
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libzbar-dev
  # A private session bus for the X11 tray icon's tests (dbus-daemon).
  dbus-daemon
  clang-tidy
  chromium
  fonts-noto-color-emoji
  # The sanitizer stage of scripts/test.sh: clang with its sanitizer and
  # libFuzzer runtimes, and a compiler cache kept outside the clone.
  clang-14
  libclang-rt-14-dev
  ccache
  # The Windows build (scripts/build-windows.sh) and its Wine test stage:
  # the cross compilers, the tools that build the libraries from Debian's
  # source packages, and Wine on a virtual X server.
  g++-mingw-w64-x86-64
  nasm
  autoconf
  automake
  libtool
  dpkg-dev
  xz-utils
  wine
  wine64
  xvfb
  xserver-xephyr
  xdotool
  x11-xserver-utils
  # The tray shell's checks read the X clipboard a Wine program wrote.
  xclip
  # The Windows installer (scripts/build-installer.sh).
  nsis
  # The X11 tests on Xvfb and Xephyr, with keyboard layouts switched by
  # setxkbmap.
  x11-utils
  x11-xkb-utils
  # The update tests make a test CA and serve a feed over HTTPS with the
  # openssl command.
  openssl
  # stream_bench's reference frame (bench/frame_reference.py) is made with
  # the Python imaging library.
  python3-pil
)
# The web app's browser tests run on Node.js and npm; a machine that already
# has them (for example from another distribution channel) keeps its own.
command -v node >/dev/null 2>&1 || TEST_PACKAGES+=(nodejs)
command -v npm >/dev/null 2>&1 || TEST_PACKAGES+=(npm)

PACKAGES=("${RUN_PACKAGES[@]}")
[ "$scope" = "all" ] && PACKAGES+=("${TEST_PACKAGES[@]}")

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

# The browser tests' npm packages, exactly as tests/web/package-lock.json pins
# them; skipped while the installed tree is newer than the lockfile.
install_web_test_packages() {
  [ "$scope" = "all" ] || return 0
  local web="$(dirname "$0")/../tests/web"
  if [ -d "$web/node_modules/playwright-core" ] &&
     [ "$web/node_modules/.package-lock.json" -nt "$web/package-lock.json" ]; then
    return
  fi
  echo "install-deps: npm ci in tests/web"
  (cd "$web" && npm ci --no-audit --no-fund)
}

# deb-src entries for `apt-get source` (the Windows build's libraries).
[ "$scope" = "all" ] && bash "$(dirname "$0")/windows-deps/deb-src.sh"

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  install_web_test_packages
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
install_web_test_packages
