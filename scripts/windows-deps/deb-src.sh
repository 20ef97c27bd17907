#!/usr/bin/env bash
# Adds deb-src entries for the Debian mirrors and suites this machine already
# installs from, so that `apt-get source` can fetch the sources the Windows
# build compiles (scripts/windows-deps/build.sh). Idempotent: once any deb-src
# entry is configured nothing is written; the package lists are refreshed only
# right after the entries were added.
set -euo pipefail

LIST=/etc/apt/sources.list.d/corvane-deb-src.sources

sources_files() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && printf '%s\n' "$f"
  done
}

# An enabled deb-src entry in either format: a one-line "deb-src ..." or a
# deb822 stanza whose Types name deb-src.
if sources_files | xargs -r grep -qsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)'; then
  exit 0
fi

entries=""
# deb822 stanzas of Debian mirrors (their URIs end in /debian or
# /debian-security), copied with Types: deb-src.
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  entries+=$(awk '
    function flush() {
      if (stanza != "" && is_deb && is_debian) printf "%s\n", stanza
      stanza = ""; is_deb = 0; is_debian = 0
    }
    /^[[:space:]]*$/ { flush(); next }
    /^#/ { next }
    /^Types:/ { if ($0 ~ /[[:space:]]deb([[:space:]]|$)/) is_deb = 1; stanza = stanza "Types: deb-src\n"; next }
    /^URIs:/ { if ($0 ~ /\/debian(-security)?\/?([[:space:]]|$)/) is_debian = 1 }
    /^Enabled:[[:space:]]*no/ { is_deb = 0 }
    { stanza = stanza $0 "\n" }
    END { flush() }
  ' "$f")$'\n\n'
done
# One-line entries of Debian mirrors, rewritten as deb822 stanzas.
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  entries+=$(awk '
    $1 == "deb" {
      i = 2; opts = ""
      if ($2 ~ /^\[/) { while ($i !~ /\]$/) { opts = opts " " $i; i++ } opts = opts " " $i; i++ }
      if ($i !~ /\/debian(-security)?\/?$/) next
      printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:", $i, $(i + 1)
      for (j = i + 2; j <= NF; j++) printf " %s", $j
      printf "\n"
      if (opts ~ /signed-by=/) { sub(/.*signed-by=/, "", opts); sub(/[] ].*/, "", opts); printf "Signed-By: %s\n", opts }
      printf "\n"
    }
  ' "$f")$'\n\n'
done

if [ -z "${entries//[[:space:]]/}" ]; then
  echo "deb-src: no Debian mirror found in the apt sources; add a deb-src entry by hand" >&2
  exit 1
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "deb-src: adding $LIST"
printf '# Written by scripts/windows-deps/deb-src.sh (Corvane): deb-src entries\n# for the Debian mirrors this machine installs from, for the Windows build.\n%s' "$entries" |
  $SUDO tee "$LIST" >/dev/null
$SUDO apt-get update -q
