# libcurl: HTTP and HTTPS only, over Windows' own TLS (Schannel) and
# certificate store; no other TLS library and none of the optional
# dependencies. Static library only.
#
# Debian's last two patches rename the library for its GnuTLS and NSS
# flavours; they are taken off again, as Debian's own build does for the
# OpenSSL flavour. No CA bundle or path is compiled in: the host's would name
# a Linux file, and Schannel uses the system store unless a CA file is given.
# Upstream's libcurl.pc for a static build puts the C runtime's libraries in
# Libs and leaves CURL_STATICLIB out; the prefix gets its own.
source "$(dirname "$0")/lib.sh"
cd "$SRC"
patch -R -p1 <debian/patches/99_nss.patch >/dev/null
patch -R -p1 <debian/patches/90_gnutls.patch >/dev/null
cmake_package -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DPICKY_COMPILER=OFF \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
  -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_DISABLE_COOKIES=ON \
  -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_NTLM=ON \
  -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
  -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
  -DCURL_USE_GSSAPI=OFF -DENABLE_UNIX_SOCKETS=OFF \
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
rm -f "$PREFIX/bin/curl-config"
cat >"$PREFIX/lib/pkgconfig/libcurl.pc" <<PC
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libcurl
Description: Library to transfer files over HTTP and HTTPS (Schannel)
Version: $UPSTREAM_VERSION
Libs: -L\${libdir} -lcurl
Libs.private: -lws2_32 -lcrypt32 -lbcrypt -ladvapi32 -lwinmm
Cflags: -I\${includedir} -DCURL_STATICLIB
PC
