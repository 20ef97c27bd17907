# GoogleTest and gMock for the platform tests that run under Wine.
source "$(dirname "$0")/lib.sh"
cmake_package -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
