#!/bin/sh
# The built xramp needs the X libraries and the C library, and never the
# C++ runtime, whichever compiler built it: its NEEDED entries, as
# readelf reads them, name neither libstdc++ nor libgcc_s.
#   needed-test.sh BINARY
set -eu
binary=$1

needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
echo "NEEDED: $(echo "$needed" | tr '\n' ' ')"
# Guards the parse: a binary that reads as needing nothing is no pass.
for library in libX11.so.6 libXxf86vm.so.1; do
  echo "$needed" | grep -qxF "$library" || { echo "$binary does not need $library" >&2; exit 1; }
done
if echo "$needed" | grep -E '^(libstdc\+\+|libgcc_s)' >&2; then
  echo "$binary needs the C++ runtime library (above)" >&2
  exit 1
fi
