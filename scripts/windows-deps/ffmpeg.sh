# FFmpeg reduced to what the receiver uses: libswscale and libavutil, with
# their x86 assembly (nasm) and Windows threads; nothing is detected from the
# build machine.
source "$(dirname "$0")/lib.sh"
cd "$BUILD"
"$SRC/configure" --prefix="$PREFIX" \
  --enable-cross-compile --cross-prefix="$CORVANE_MINGW_HOST-" \
  --cc="$CC" --cxx="$CXX" --ar="$AR" --ranlib="$RANLIB" --pkg-config="$PKG_CONFIG" \
  --arch=x86_64 --target-os=mingw32 \
  --enable-static --disable-shared --disable-debug --disable-doc --disable-programs \
  --disable-autodetect --disable-everything --disable-network \
  --disable-avcodec --disable-avformat --disable-avdevice --disable-avfilter \
  --disable-swresample --disable-postproc \
  --enable-avutil --enable-swscale --enable-w32threads --enable-x86asm
make -j "$JOBS"
make install
