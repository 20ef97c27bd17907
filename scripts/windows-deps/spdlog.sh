# spdlog as a compiled library on the fmt built before it (Debian's source
# carries no bundled fmt).
source "$(dirname "$0")/lib.sh"
cmake_package -DSPDLOG_FMT_EXTERNAL=ON -DSPDLOG_BUILD_SHARED=OFF -DSPDLOG_BUILD_EXAMPLE=OFF \
  -DSPDLOG_BUILD_TESTS=OFF -DSPDLOG_BUILD_BENCH=OFF -DSPDLOG_INSTALL=ON
