# Cross-compiles for 64-bit Windows with Debian's mingw-w64 toolchain.
#
# The -posix compilers are the ones with the posix thread model: the default
# win32 model's libstdc++ has no std::mutex or std::thread, which Beast and
# the receiver need.
#
# CORVANE_WINDOWS_PREFIX (a cache variable, or the variable of that name in the
# environment) is the folder the Windows libraries were installed into by
# scripts/windows-deps/build.sh; libraries, headers, CMake packages and
# pkg-config files are looked up there and in the toolchain's own folder only,
# never in the host's /usr.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CORVANE_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${CORVANE_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORVANE_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${CORVANE_MINGW_HOST}-windres)
set(CMAKE_AR ${CORVANE_MINGW_HOST}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${CORVANE_MINGW_HOST}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT CORVANE_WINDOWS_PREFIX AND DEFINED ENV{CORVANE_WINDOWS_PREFIX})
  set(CORVANE_WINDOWS_PREFIX "$ENV{CORVANE_WINDOWS_PREFIX}")
endif()
# try_compile() projects read this file again; hand the prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVANE_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH ${CORVANE_WINDOWS_PREFIX} /usr/${CORVANE_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Beast's and Asio's templates give object files more sections than the
# default COFF format allows.
set(CMAKE_C_FLAGS_INIT "-Wa,-mbig-obj")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-mbig-obj")

# One self-contained executable: the C and C++ runtimes and winpthread are
# linked in, so only the system's own DLLs are needed to run it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

if(CORVANE_WINDOWS_PREFIX)
  # pkg-config sees only the Windows libraries, and resolves them for static
  # linking (Libs.private and Requires.private included).
  set(PKG_CONFIG_EXECUTABLE "${CORVANE_WINDOWS_PREFIX}/bin/pkg-config-static" CACHE FILEPATH "")
  set(ENV{PKG_CONFIG_LIBDIR} "${CORVANE_WINDOWS_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  # Boost's headers come from the host's Debian packages through a folder
  # that holds only them; Boost.URL is compiled from them into the prefix.
  set(Boost_NO_BOOST_CMAKE ON)
  set(Boost_NO_SYSTEM_PATHS ON)
  set(Boost_USE_STATIC_LIBS ON)
  set(BOOST_INCLUDEDIR "${CORVANE_WINDOWS_PREFIX}/host-include")
  set(BOOST_LIBRARYDIR "${CORVANE_WINDOWS_PREFIX}/lib")
endif()
