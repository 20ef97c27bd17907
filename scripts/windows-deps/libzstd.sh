# zstd: the static library (compression, decompression and patch-from),
# without the command-line programs or the legacy formats.
source "$(dirname "$0")/lib.sh"
SRC="$SRC/build/cmake" cmake_package -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
  -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_LEGACY_SUPPORT=OFF
