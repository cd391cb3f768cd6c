#!/bin/sh
# The built xramp needs the X libraries and the C library, and never the
# C++ runtime, whichever compiler built it: its NEEDED entries, as
# readelf reads them, name neither libstdc++ nor libgcc_s.
#   needed-test.sh BINARY KNOWN_BAD CXX
# KNOWN_BAD is a C++ program that does need libstdc++, on which the check
# must fail; CXX links one that needs libgcc_s alone, for the other
# clause. XRAMP_BINARY, when set, names another xramp to check.
set -eu
binary=${XRAMP_BINARY:-$1}
known_bad=$2
cxx=$3
# shellcheck source=tests/lib/test-lib.sh
. "$(dirname "$0")/lib/test-lib.sh"
require readelf:binutils

check_needed() {
  needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  echo "NEEDED: $(echo "$needed" | tr '\n' ' ')"
  # Guards the parse: a binary that reads as needing nothing is no pass.
  for library in libX11.so.6 libXxf86vm.so.1; do
    echo "$needed" | grep -qxF "$library" || { echo "$1 does not need $library" >&2; return 1; }
  done
  if echo "$needed" | grep -E '^(libstdc\+\+|libgcc_s)' >&2; then
    echo "$1 needs the C++ runtime library (above)" >&2
    return 1
  fi
}

check_needed "$binary"
expect_refusal "a binary that needs libstdc++ ($known_bad)" check_needed "$known_bad"
use_work_dir "$(mktemp -d "${TMPDIR:-/tmp}/xramp-needed.XXXXXX")"
echo 'int main(void) { return 0; }' >"$work/main.c"
# The C++ driver's own libraries come after --as-needed, and drop out.
"$cxx" -x c "$work/main.c" -o "$work/needs-libgcc-s" -Wl,--no-as-needed -lX11 -lXxf86vm -lgcc_s -Wl,--as-needed
readelf -d "$work/needs-libgcc-s" | grep -q 'NEEDED.*\[libstdc++' && { echo "the control needs libstdc++ too" >&2; exit 1; }
expect_refusal "a binary that needs libgcc_s alone" check_needed "$work/needs-libgcc-s"
