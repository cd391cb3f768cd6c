#!/bin/sh
# cmake --install with DESTDIR puts the binary in bin/, the man page in
# share/man/man1/ and nothing outside DESTDIR, and --strip strips it.
#   install-test.sh BUILD_DIR
set -eu
build=$1
stage=$(mktemp -d "${TMPDIR:-/tmp}/xramp-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT

DESTDIR="$stage/root" cmake --install "$build" --prefix /usr/local >/dev/null
for file in usr/local/bin/xramp usr/local/share/man/man1/xramp.1.gz usr/local/share/doc/xramp/copyright; do
  [ -f "$stage/root/$file" ] || { echo "not installed: /$file" >&2; exit 1; }
done
[ -x "$stage/root/usr/local/bin/xramp" ] || { echo "xramp is not executable" >&2; exit 1; }
gzip -dc "$stage/root/usr/local/share/man/man1/xramp.1.gz" | grep -q '^\.TH XRAMP 1 .*"xramp [0-9]' ||
  { echo "installed man page carries no version" >&2; exit 1; }

# The README's install line strips the binary, .comment included.
DESTDIR="$stage/stripped" cmake --install "$build" --prefix /usr/local --strip >/dev/null
binary="$stage/stripped/usr/local/bin/xramp"
file -b "$binary" | grep -q ', stripped' || { echo "--strip left symbols: $(file -b "$binary")" >&2; exit 1; }
if readelf -S "$binary" | grep -q '\.comment'; then
  echo "--strip left the .comment section" >&2
  exit 1
fi
