# libspng: the static library, and the spng.pc that Debian's -dev package
# provides (upstream's CMake installs a libspng.pc for the shared library).
# Upstream's CMake cannot configure the static library alone, so the DLL is
# built too and then removed from the prefix.
source "$(dirname "$0")/lib.sh"
cmake_package -DSPNG_SHARED=ON -DSPNG_STATIC=ON -DBUILD_EXAMPLES=OFF -DENABLE_OPT=ON
rm -f "$PREFIX/lib/pkgconfig/libspng.pc" "$PREFIX/lib/libspng.dll.a" "$PREFIX/lib/libspng.dll" \
  "$PREFIX/bin/libspng.dll" "$PREFIX/bin/spng.dll" "$PREFIX/lib/spng.dll"
cat > "$PREFIX/lib/pkgconfig/spng.pc" <<PC
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: spng
Description: PNG decoding and encoding library
Version: $UPSTREAM_VERSION
Requires.private: zlib
Libs: -L\${libdir} -lspng_static
Cflags: -I\${includedir} -DSPNG_STATIC
PC
