source "$(dirname "$0")/lib.sh"
cmake_package -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=ON
