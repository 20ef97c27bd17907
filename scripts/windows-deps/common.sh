# Shared by the Windows build scripts (sourced, not run).
#
# The Windows libraries are cross-compiled from Debian's source packages into
# a prefix in the user's cache folder, outside any clone, so that every clone
# on this machine reuses them. The prefix's name is a key made of the source
# versions, the cross compiler's version and these scripts' own content: a
# new version of any of them builds a new prefix once.

CORVANE_MINGW_HOST=x86_64-w64-mingw32
CORVANE_DEPS_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
CORVANE_REPO_DIR="$(cd "$CORVANE_DEPS_DIR/../.." && pwd)"
CORVANE_TOOLCHAIN="$CORVANE_REPO_DIR/cmake/toolchain-mingw64.cmake"
CORVANE_MINGW_CACHE="${CORVANE_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/corvane-mingw}"

# In build order: each source package with the binary package whose candidate
# version selects it (the same version as the host's -dev package).
CORVANE_DEPS=(
  zlib:zlib1g-dev
  libsodium:libsodium-dev
  libjpeg-turbo:libturbojpeg0-dev
  libspng:libspng-dev
  qrencode:libqrencode-dev
  ffmpeg:libswscale-dev
  fmtlib:libfmt-dev
  spdlog:libspdlog-dev
  libzstd:libzstd-dev
  libarchive:libarchive-dev
  curl:libcurl4-openssl-dev
  googletest:libgtest-dev
)

corvane_log() { echo "windows-deps: $*" >&2; }

# "name version" for every source package, as `apt-get source` would fetch
# them now; no download.
corvane_deps_versions() {
  local binaries=() entry
  for entry in "${CORVANE_DEPS[@]}"; do binaries+=("${entry#*:}"); done
  apt-get source --print-uris -qq "${binaries[@]}" 2>/dev/null |
    awk '{ gsub(/\047/, "", $2) } $2 ~ /\.dsc$/ { sub(/\.dsc$/, "", $2); split($2, p, "_"); print p[1], p[2] }'
}

# The key of the prefix for the given "name version" lines.
corvane_deps_key() {
  local versions="$1"
  {
    printf '%s\n' "$versions"
    dpkg-query -W -f='${Version}\n' g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
      mingw-w64-x86-64-dev libboost1.81-dev nlohmann-json3-dev 2>/dev/null
    cat "$CORVANE_DEPS_DIR"/*.sh "$CORVANE_TOOLCHAIN"
  } | sha256sum | cut -c1-16
}
