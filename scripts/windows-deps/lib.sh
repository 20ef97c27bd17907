# Helpers for the per-package build scripts in this folder (sourced). Each
# script runs in its own shell with SRC (the unpacked Debian source), BUILD (an
# empty scratch folder), PREFIX (where to install), UPSTREAM_VERSION and JOBS
# set, and installs static libraries only.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

export CC="$CORVANE_MINGW_HOST-gcc-posix"
export CXX="$CORVANE_MINGW_HOST-g++-posix"
export AR="$CORVANE_MINGW_HOST-gcc-ar-posix"
export RANLIB="$CORVANE_MINGW_HOST-gcc-ranlib-posix"
export STRIP="$CORVANE_MINGW_HOST-strip"
export WINDRES="$CORVANE_MINGW_HOST-windres"
export PKG_CONFIG="$PREFIX/bin/pkg-config-static"
export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig"
export PKG_CONFIG_PATH=""
export CFLAGS="-O2"
export CXXFLAGS="-O2"

# Configures a CMake project with the project's toolchain.
cmake_configure() {
  cmake -S "$SRC" -B "$BUILD" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$CORVANE_TOOLCHAIN" \
    -DCORVANE_WINDOWS_PREFIX="$PREFIX" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF \
    "$@"
}

# Configures, builds and installs a CMake project with the project's toolchain.
cmake_package() {
  cmake_configure "$@"
  cmake --build "$BUILD" -j "$JOBS"
  cmake --install "$BUILD"
}
