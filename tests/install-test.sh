#!/bin/sh
# cmake --install with DESTDIR puts the binary in bin/, the man page in
# share/man/man1/ and nothing outside DESTDIR, and --strip strips it.
#   install-test.sh WORK_DIR BUILD_DIR
# WORK_DIR is emptied first and removed at the end.
set -eu
build=$2
# shellcheck source=scripts/setup.sh
. "$(dirname "$0")/../scripts/setup.sh"
use_work_dir "$1"

DESTDIR="$work/root" cmake --install "$build" --prefix /usr/local >/dev/null
for file in usr/local/bin/xramp usr/local/share/man/man1/xramp.1.gz usr/local/share/doc/xramp/copyright; do
  [ -f "$work/root/$file" ] || { echo "not installed: /$file" >&2; exit 1; }
done
[ -x "$work/root/usr/local/bin/xramp" ] || { echo "xramp is not executable" >&2; exit 1; }
gzip -dc "$work/root/usr/local/share/man/man1/xramp.1.gz" | grep -q '^\.TH XRAMP 1 .*"xramp [0-9]' ||
  { echo "installed man page carries no version" >&2; exit 1; }

# The README's install line strips the binary, .comment included.
DESTDIR="$work/stripped" cmake --install "$build" --prefix /usr/local --strip >/dev/null
binary="$work/stripped/usr/local/bin/xramp"
file -b "$binary" | grep -q ', stripped' || { echo "--strip left symbols: $(file -b "$binary")" >&2; exit 1; }
if readelf -S "$binary" | grep -q '\.comment'; then
  echo "--strip left the .comment section" >&2
  exit 1
fi
