# libqrencode: the library only (the command-line tool would need libpng).
source "$(dirname "$0")/lib.sh"
cmake_package -DWITH_TOOLS=OFF -DWITH_TESTS=OFF -DWITHOUT_PNG=ON
