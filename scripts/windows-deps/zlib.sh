# zlib: its own configure script, static library only.
source "$(dirname "$0")/lib.sh"
cd "$BUILD"
CHOST="$CORVANE_MINGW_HOST" "$SRC/configure" --static --prefix="$PREFIX"
make -j "$JOBS" libz.a
make install
