#!/usr/bin/env bash
# Builds the Windows installer with NSIS from the cross build's output:
# corvane.exe of the build folder and the controller web app of this tree.
#
#   scripts/build-installer.sh [BUILD_DIR [OUT_FILE]]
#       BUILD_DIR  the cross build (default: build-windows, as
#                  scripts/build-windows.sh makes it)
#       OUT_FILE   default: BUILD_DIR/corvane-setup.exe
#   INSTALLER_COMPRESSOR=zlib builds a somewhat larger installer several
#   times faster than the default lzma (the test stage uses it).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build-windows}"
out_file="${2:-$build_dir/corvane-setup.exe}"

[ -f "$build_dir/corvane.exe" ] ||
  { echo "build-installer: no $build_dir/corvane.exe (run scripts/build-windows.sh)" >&2; exit 1; }
command -v makensis >/dev/null ||
  { echo "build-installer: makensis missing (scripts/install-deps.sh installs nsis)" >&2; exit 1; }

# The version the cross build was configured with (CMake cache variable).
version="$(sed -n 's/^CORVANE_VERSION:[A-Z]*=\([0-9.]*\)$/\1/p' "$build_dir/CMakeCache.txt" 2>/dev/null)"
[ -n "$version" ] || { echo "build-installer: no CORVANE_VERSION in $build_dir/CMakeCache.txt" >&2; exit 1; }

# Nothing to do when the installer is newer than everything it is made of.
stamp="$out_file.inputs"
inputs="$version ${INSTALLER_COMPRESSOR:-lzma}"
if [ -f "$out_file" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$inputs" ] &&
   [ -z "$(find "$build_dir/corvane.exe" installer controller scripts/build-installer.sh \
             receiver/platform/win32/resources/corvane.ico \
             -newer "$out_file" -print -quit)" ]; then
  echo "build-installer: $out_file is up to date"
  exit 0
fi

start=$SECONDS
mkdir -p "$(dirname "$out_file")"
# The shipped program is stripped; its symbols stay beside the build
# (corvane.exe.debug, linked from the stripped file) for crash reports.
ship_dir="$build_dir/ship"
mkdir -p "$ship_dir"
objcopy=x86_64-w64-mingw32-objcopy
"$objcopy" --only-keep-debug "$build_dir/corvane.exe" "$build_dir/corvane.exe.debug"
"$objcopy" --strip-debug --strip-unneeded \
  --add-gnu-debuglink="$build_dir/corvane.exe.debug" "$build_dir/corvane.exe" "$ship_dir/corvane.exe"
echo "build-installer: corvane.exe $(stat -c %s "$build_dir/corvane.exe") bytes, shipped stripped $(stat -c %s "$ship_dir/corvane.exe") bytes"
# -WX: a warning (a missing file, an unused section) fails the build.
makensis -V2 -WX -INPUTCHARSET UTF8 \
  "-DVERSION=$version" \
  "-DCOMPRESSOR=${INSTALLER_COMPRESSOR:-lzma}" \
  "-DPROGRAM_DIR=$(cd "$ship_dir" && pwd)" \
  "-DSOURCE_DIR=$PWD" \
  "-DOUT_FILE=$(cd "$(dirname "$out_file")" && pwd)/$(basename "$out_file")" \
  installer/corvane.nsi
echo "$inputs" >"$stamp"
echo "build-installer: $out_file in $((SECONDS - start)) s"
