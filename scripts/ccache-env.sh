# Sourced by the build scripts: compiler output is cached outside the clone
# (as the Windows libraries are), so a later clone at any path finds it
# again. Sets CORVANE_LAUNCHER to the CMake arguments that turn the cache on
# (empty when ccache is missing). Precompiled headers need the sloppiness
# below; clang's also need -fno-pch-timestamp, which the caller adds.
CORVANE_LAUNCHER=()
if command -v ccache >/dev/null 2>&1 && [ "${CORVANE_CCACHE:-1}" != 0 ]; then
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/corvane-ccache}"
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
  # Debug information would otherwise tie every entry to the clone's path.
  export CCACHE_NOHASHDIR=1
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-3G}"
  CORVANE_LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
