# libarchive: the static library with no optional dependency (no
# compression, crypto, XML, regex or iconv libraries) and none of its
# programs; the receiver writes and reads plain tar and applies zstd itself.
#
# Upstream's CMake always builds the DLL too and installs both: only the
# static library is built here, and installed by hand under the plain name
# with the .pc file, whose Cflags say LIBARCHIVE_STATIC (upstream's put it in
# Cflags.private, which not every pkg-config reads).
source "$(dirname "$0")/lib.sh"
off=()
for feature in MBEDTLS NETTLE OPENSSL LIBB2 LZ4 LZO LZMA ZSTD ZLIB BZip2 LIBXML2 EXPAT \
    PCREPOSIX CNG TAR CPIO CAT XATTR ACL ICONV TEST WERROR INSTALL; do
  off+=("-DENABLE_$feature=OFF")
done
cmake_configure "${off[@]}" -DPOSIX_REGEX_LIB=NONE
cmake --build "$BUILD" -j "$JOBS" --target archive_static
cp "$BUILD/libarchive/libarchive_static.a" "$PREFIX/lib/libarchive.a"
cp "$SRC/libarchive/archive.h" "$SRC/libarchive/archive_entry.h" "$PREFIX/include/"
sed -e 's/^Cflags: .*/& -DLIBARCHIVE_STATIC/' -e '/^Cflags.private:/d' \
  "$BUILD/build/pkgconfig/libarchive.pc" >"$PREFIX/lib/pkgconfig/libarchive.pc"
