#!/bin/sh
# Builds the Debian package, checks it with lintian and its Depends,
# installs it with dpkg, runs the installed /usr/bin/xramp against a
# private Xorg, and removes the package again.
#   package-test.sh BUILD_DIR RAMP_READER
# Needs root; exits 77 (skipped) without it, outside CI.
set -eu
build=$1
ramp_reader=$2
. "$(dirname "$0")/../scripts/setup.sh"

if [ "$(id -u)" -ne 0 ]; then
  [ "${CI:-}" = true ] && { echo "the package test needs root in CI" >&2; exit 1; }
  echo "skipped: dpkg -i needs root" >&2
  exit 77
fi
if dpkg-query -W -f='${Status}' xramp 2>/dev/null | grep -q 'install ok installed'; then
  [ "${CI:-}" = true ] && { echo "a package named xramp is already installed" >&2; exit 1; }
  echo "skipped: a package named xramp is installed already, and is left alone" >&2
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/xramp-package.XXXXXX")
server_pid=""
installed=""
cleanup() {
  stop_private_xorg
  [ -n "$installed" ] && dpkg -r xramp >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/xramp_*.deb)

lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
if grep -q '^E: ' "$work/lintian"; then
  echo "lintian reports errors:" >&2
  cat "$work/lintian" >&2
  exit 1
fi

depends=$(dpkg-deb -f "$deb" Depends)
for library in libx11-6 libxxf86vm1; do
  echo "$depends" | grep -q "$library" || { echo "Depends lacks $library: $depends" >&2; exit 1; }
done
if echo "$depends" | grep -qE 'libstdc\+\+|libgcc'; then
  echo "Depends names the C++ runtime: $depends" >&2
  exit 1
fi
[ "$(dpkg-deb -f "$deb" Section)" = x11 ] || { echo "Section is not x11" >&2; exit 1; }

dpkg -i "$deb" >/dev/null
installed=yes
[ -f /usr/share/man/man1/xramp.1.gz ] || { echo "man page not installed" >&2; exit 1; }

start_private_xorg "$work"
/usr/bin/xramp 40000 2>"$work/stderr" || { echo "installed xramp failed:" >&2; cat "$work/stderr" >&2; exit 1; }
[ ! -s "$work/stderr" ] || { echo "installed xramp wrote to stderr:" >&2; cat "$work/stderr" >&2; exit 1; }

# Entry i is 40000 i / 256, kept by the dummy driver to 8 bits.
"$ramp_reader" | awk 'NR == 1 { size = $1; next }
  { i = NR - 2; want = int(int(40000 * i / size) / 256) * 257
    if ($1 != want || $2 != want || $3 != want) { print "entry " i ": " $0 ", expected " want; bad = 1 } }
  END { exit bad }' >&2

dpkg -r xramp >/dev/null
installed=""
[ ! -e /usr/bin/xramp ] || { echo "/usr/bin/xramp left after dpkg -r" >&2; exit 1; }
