#!/usr/bin/env bash
# Builds the update feed from the install folders of two or more builds and
# signs its index with the release key (a file kept outside the repository).
#
#   scripts/release.sh keygen KEY_FILE
#       makes a new signing key and prints its public key (the value of the
#       CMake cache variable CORVANE_UPDATE_PUBLIC_KEY)
#   scripts/release.sh feed --key KEY_FILE --out DIR VERSION=INSTALL_DIR...
#       packs every build, makes the deltas between consecutive versions,
#       writes index.json and index.json.sig into DIR (which must be empty)
#       and checks the result as a client would
#
# The release tool is built into build/ (BUILD_DIR overrides it).
set -euo pipefail

# Physical paths (links resolved), so that a path into the repository
# through a link is seen for what it is.
root="$(cd "$(dirname "$0")/.." && pwd -P)"
build="${BUILD_DIR:-$root/build}"

if [ "$#" -lt 1 ]; then
  sed -n '2,13p' "$0" >&2
  exit 2
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target corvane-release -j"${JOBS:-4}" >/dev/null
tool="$build/tools/release/corvane-release"

case "$1" in
  keygen)
    [ "$#" -eq 2 ] || { echo "usage: $0 keygen KEY_FILE" >&2; exit 2; }
    key_dir="$(cd "$(dirname "$2")" && pwd -P)" ||
      { echo "release.sh: the folder of $2 does not exist" >&2; exit 2; }
    case "$key_dir/" in
      "$root"/*) echo "release.sh: keep the signing key outside the repository" >&2; exit 2 ;;
    esac
    "$tool" keygen "$2"
    ;;
  feed)
    shift
    key=""
    out=""
    args=("$@")
    for ((i = 0; i < ${#args[@]}; i++)); do
      case "${args[$i]}" in
        --key) key="${args[$((i + 1))]:-}" ;;
        --out) out="${args[$((i + 1))]:-}" ;;
      esac
    done
    "$tool" feed "$@"
    if [ -n "$key" ] && [ -n "$out" ]; then
      "$tool" verify --public-key "$("$tool" public-key "$key")" "$out"
    fi
    ;;
  *)
    sed -n '2,13p' "$0" >&2
    exit 2
    ;;
esac
