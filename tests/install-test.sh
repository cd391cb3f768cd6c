#!/bin/sh
# cmake --install with DESTDIR puts the binary in bin/, the man page in
# share/man/man1/ and nothing outside DESTDIR.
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
