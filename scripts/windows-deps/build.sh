#!/usr/bin/env bash
# Cross-compiles the receiver's libraries for Windows from Debian's source
# packages, once per machine: the result is a prefix in the cache folder
# (common.sh), reused by every later build while the versions are unchanged.
# Prints the prefix's path as the last line on standard output.
#
# The header-only libraries (Boost, nlohmann/json) are not rebuilt: the host's
# Debian headers are reached through $PREFIX/host-include, a folder that holds
# only them, and Boost.URL is compiled from its headers into the prefix.
set -euo pipefail
source "$(dirname "$0")/common.sh"

JOBS="${JOBS:-$(nproc)}"

versions="$(corvane_deps_versions)"
if [ "$(printf '%s\n' "$versions" | grep -c .)" -ne "${#CORVANE_DEPS[@]}" ]; then
  corvane_log "apt knows no source packages for some of the libraries; run scripts/install-deps.sh (it adds the deb-src entries)"
  exit 1
fi
key="$(corvane_deps_key "$versions")"
PREFIX="$CORVANE_MINGW_CACHE/$key"

if [ -f "$PREFIX/.complete" ]; then
  corvane_log "using $PREFIX"
  touch "$PREFIX/.last-used"
  echo "$PREFIX"
  exit 0
fi

mkdir -p "$CORVANE_MINGW_CACHE"
exec 9>"$CORVANE_MINGW_CACHE/.lock"
flock 9
if [ -f "$PREFIX/.complete" ]; then  # built by another run while this one waited
  echo "$PREFIX"
  exit 0
fi

# What earlier runs left: unfinished prefixes and their scratch folders, and
# prefixes no build has used for 30 days.
for dir in "$CORVANE_MINGW_CACHE"/*/; do
  dir="${dir%/}"
  case "$(basename "$dir")" in
    sources) ;;
    work-*) rm -rf "$dir" ;;
    *) if [ ! -f "$dir/.complete" ] || [ -n "$(find "$dir/.last-used" -mtime +30 2>/dev/null)" ]; then
         rm -rf "$dir"
       fi ;;
  esac
done

SOURCES="$CORVANE_MINGW_CACHE/sources"
WORK="$CORVANE_MINGW_CACHE/work-$key"
mkdir -p "$PREFIX/bin" "$PREFIX/lib/pkgconfig" "$SOURCES" "$WORK/logs" "$WORK/src"

cat >"$PREFIX/bin/pkg-config-static" <<EOF
#!/bin/sh
# pkg-config for the Windows libraries in this prefix, resolved for static linking.
PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" PKG_CONFIG_PATH= exec pkg-config --static "\$@"
EOF
chmod +x "$PREFIX/bin/pkg-config-static"

# True when the .dsc and every file it lists are in the sources folder.
dsc_complete() {
  local dsc="$1" file
  [ -f "$dsc" ] || return 1
  for file in $(awk '/^Files:/{f=1; next} /^[^ ]/{f=0} f{print $3}' "$dsc"); do
    [ -f "$file" ] || return 1
  done
}

# Unpacks a source package into $2 with Debian's patches applied. Tries the
# version the binary package selects, then every other version apt knows;
# when no version can be fetched whole, falls back to a verified upstream
# tarball. Prints the version used.
unpack_source() {
  local name="$1" binary="$2" dest="$3" dsc ver
  local tried=()
  cd "$SOURCES"
  dsc="$(apt-get source --print-uris -qq "$binary" | awk '$2 ~ /\.dsc$/{print $2; exit}')"
  if dsc_complete "$dsc" || apt-get source --download-only -qq "$binary" >>"$WORK/logs/$name.fetch" 2>&1; then
    if dpkg-source -x "$dsc" "$dest" >>"$WORK/logs/$name.fetch" 2>&1; then
      echo "${dsc%.dsc}"
      return 0
    fi
  fi
  tried+=("$dsc")
  for ver in $(apt-cache showsrc --only-source "$name" | awk '/^Version:/{print $2}' | sort -urV); do
    dsc="${name}_${ver#*:}.dsc"
    [[ " ${tried[*]} " == *" $dsc "* ]] && continue
    tried+=("$dsc")
    if dsc_complete "$dsc" || apt-get source --download-only -qq --only-source "$name=$ver" \
        >>"$WORK/logs/$name.fetch" 2>&1; then
      rm -rf "$dest"
      if dpkg-source -x "$dsc" "$dest" >>"$WORK/logs/$name.fetch" 2>&1; then
        echo "${dsc%.dsc}"
        return 0
      fi
    fi
  done
  # The upstream tarball of a version whose Debian part is unavailable,
  # checked against the SHA-256 in its .dsc (which apt verified).
  for dsc in "${tried[@]}"; do
    [ -f "$dsc" ] || continue
    local line sum file
    line="$(awk '/^Checksums-Sha256:/{f=1; next} /^[^ ]/{f=0} f && $3 ~ /\.orig\.tar\./{print $1, $3; exit}' "$dsc")"
    [ -n "$line" ] || continue
    read -r sum file <<<"$line"
    [ -f "$file" ] && echo "$sum  $file" | sha256sum -c --status || continue
    rm -rf "$dest"
    mkdir -p "$dest"
    tar -xf "$file" -C "$dest" --strip-components=1
    corvane_log "$name: Debian's patches could not be fetched; building the upstream source of ${dsc%.dsc}"
    echo "${dsc%.dsc} (upstream tarball)"
    return 0
  done
  corvane_log "$name: no source could be fetched; see $WORK/logs/$name.fetch"
  cat "$WORK/logs/$name.fetch" >&2
  return 1
}

corvane_log "building the Windows libraries into $PREFIX"
total_start=$SECONDS
: >"$PREFIX/VERSIONS"
for entry in "${CORVANE_DEPS[@]}"; do
  name="${entry%%:*}"
  binary="${entry#*:}"
  start=$SECONDS
  used="$(unpack_source "$name" "$binary" "$WORK/src/$name")"
  upstream="${used#*_}"
  upstream="${upstream%%-*}"
  upstream="${upstream%% *}"
  mkdir -p "$WORK/build/$name"
  cd "$WORK/build/$name"
  if ! SRC="$WORK/src/$name" BUILD="$WORK/build/$name" PREFIX="$PREFIX" JOBS="$JOBS" \
      UPSTREAM_VERSION="$upstream" bash "$CORVANE_DEPS_DIR/$name.sh" >"$WORK/logs/$name.log" 2>&1; then
    corvane_log "$name failed; the end of $WORK/logs/$name.log:"
    tail -n 40 "$WORK/logs/$name.log" >&2
    exit 1
  fi
  echo "$used" >>"$PREFIX/VERSIONS"
  corvane_log "$used: $((SECONDS - start)) s"
done

# The host's header-only libraries, and Boost.URL compiled from its headers.
mkdir -p "$PREFIX/host-include" "$PREFIX/lib/cmake/nlohmann_json" "$WORK/boost_url"
ln -sfn /usr/include/boost "$PREFIX/host-include/boost"
ln -sfn /usr/include/nlohmann "$PREFIX/host-include/nlohmann"
echo '#include <boost/url/src.hpp>' >"$WORK/boost_url/src.cpp"
"$CORVANE_MINGW_HOST-g++-posix" -std=c++20 -O2 -Wa,-mbig-obj -DBOOST_URL_NO_LIB \
  -I"$PREFIX/host-include" -c "$WORK/boost_url/src.cpp" -o "$WORK/boost_url/src.o"
"$CORVANE_MINGW_HOST-gcc-ar-posix" rcs "$PREFIX/lib/libboost_url.a" "$WORK/boost_url/src.o"
cp /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake "$PREFIX/lib/cmake/nlohmann_json/"
cat >"$PREFIX/lib/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" <<'EOF'
# nlohmann/json from the host's Debian headers (header-only).
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  get_filename_component(_corvane_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_corvane_prefix}/host-include")
  unset(_corvane_prefix)
endif()
EOF
echo "boost_url $(dpkg-query -W -f='${Version}' libboost1.81-dev) (host headers)" >>"$PREFIX/VERSIONS"

rm -rf "$WORK"
touch "$PREFIX/.last-used" "$PREFIX/.complete"
corvane_log "done in $((SECONDS - total_start)) s"
echo "$PREFIX"
