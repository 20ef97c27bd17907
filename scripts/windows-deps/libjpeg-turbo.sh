# libjpeg-turbo with its SIMD code (assembled by nasm): JPEG encoding is
# several times faster with it, so its absence is an error, not a fallback.
source "$(dirname "$0")/lib.sh"
cmake_package -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON \
  -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DWITH_JAVA=OFF -DCMAKE_ASM_NASM_COMPILER=nasm
