# libsodium: Debian's source has no generated configure script; autoreconf
# makes it.
source "$(dirname "$0")/lib.sh"
cd "$SRC"
autoreconf -fi
cd "$BUILD"
"$SRC/configure" --host="$CORVANE_MINGW_HOST" --prefix="$PREFIX" \
  --disable-shared --enable-static --disable-dependency-tracking
make -j "$JOBS"
make install
