#!/bin/sh
# Builds the Debian package and checks it without touching the host's own
# package database: lintian (pedantic, info tags shown), the control fields
# and file list, then the tree unpacked with dpkg-deb -x into the test's
# folder, whose xramp runs against a private Xorg.
#   package-test.sh WORK_DIR BUILD_DIR RAMP_READER COMPILER_ID
# WORK_DIR is emptied first and removed at the end. With
# XRAMP_TEST_DPKG_INSTALL=1 it also installs and removes the package with
# dpkg, in a private root of its own, never in /.
set -eu
build=$2
ramp_reader=$3
compiler=$4
# shellcheck source=scripts/setup.sh
. "$(dirname "$0")/../scripts/setup.sh"
use_work_dir "$1"

fail() {
  echo "$*" >&2
  exit 1
}

(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/package/xramp_*.deb)

# Debian's hardening, and a binary stripped the way dh_strip strips it.
# lintian exits non-zero on an error tag and when it cannot run at all;
# either fails the test. Its temporary files stay in the test's folder.
mkdir "$work/lintian-tmp"
lintian_status=0
TMPDIR="$work/lintian-tmp" lintian --pedantic -I --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 ||
  lintian_status=$?
[ $lintian_status -eq 0 ] || { cat "$work/lintian" >&2; fail "lintian failed with status $lintian_status"; }
# Debian 12's glibc (2.36) fortifies the printf family only for GCC
# (through __va_arg_pack), so a clang++ build holds nothing that lintian
# can see as fortified: for clang that one tag is shown, not counted. From
# Debian 13's glibc (2.41) on, clang++ gets __vfprintf_chk too.
counted="$work/lintian"
if [ "$compiler" = Clang ] && grep 'hardening-no-fortify-functions' "$work/lintian" >&2; then
  echo "(not counted: clang++ with this glibc does not fortify fprintf)" >&2
  counted="$work/lintian.counted"
  grep -v 'hardening-no-fortify-functions' "$work/lintian" >"$counted" || true
fi
if grep -E '^[EW]: |hardening-no-|binary-has-unneeded-section' "$counted" >&2; then
  fail "lintian reports the tags above"
fi

depends=$(dpkg-deb -f "$deb" Depends)
for library in libx11-6 libxxf86vm1; do
  echo "$depends" | grep -q "$library" || fail "Depends lacks $library: $depends"
done
if echo "$depends" | grep -qE 'libstdc\+\+|libgcc'; then
  fail "Depends names the C++ runtime: $depends"
fi
[ "$(dpkg-deb -f "$deb" Package)" = xramp ] || fail "Package is not xramp"
[ "$(dpkg-deb -f "$deb" Section)" = x11 ] || fail "Section is not x11"

# Exactly these files, the binary executable by all.
dpkg-deb -c "$deb" >"$work/contents"
files=$(awk '$1 !~ /^d/ { print $6 }' "$work/contents" | sort | tr '\n' ' ')
[ "$files" = "./usr/bin/xramp ./usr/share/doc/xramp/changelog.gz ./usr/share/doc/xramp/copyright \
./usr/share/man/man1/xramp.1.gz " ] || fail "unexpected file list: $files"
grep -qE '^-rwxr-xr-x root/root .* \./usr/bin/xramp$' "$work/contents" || fail "usr/bin/xramp is not 0755 root:root"

root="$work/root"
dpkg-deb -x "$deb" "$root"
gzip -dc "$root/usr/share/man/man1/xramp.1.gz" | grep -q '^\.TH XRAMP 1 .*"xramp [0-9]' ||
  fail "packaged man page carries no version"
grep -q '^License: Expat' "$root/usr/share/doc/xramp/copyright" || fail "copyright names no licence"

start_private_xorg "$work"
"$root/usr/bin/xramp" 40000 2>"$work/stderr" || { cat "$work/stderr" >&2; fail "packaged xramp failed"; }
[ ! -s "$work/stderr" ] || { cat "$work/stderr" >&2; fail "packaged xramp wrote to stderr"; }

# Entry i is 40000 i / 256, kept by the dummy driver to 8 bits.
"$ramp_reader" | awk 'NR == 1 { size = $1; next }
  { i = NR - 2; want = int(int(40000 * i / size) / 256) * 257
    if ($1 != want || $2 != want || $3 != want) { print "entry " i ": " $0 ", expected " want; bad = 1 } }
  END { exit bad }' >&2

[ "${XRAMP_TEST_DPKG_INSTALL:-}" = 1 ] || exit 0

# A real install and removal, in a root and package database of the
# test's own. Its Depends are not in that database, hence --force-depends.
private="$work/dpkg-root"
admin="$private/var/lib/dpkg"
mkdir -p "$admin/info" "$admin/updates"
: >"$admin/status"
dpkg_private() { dpkg --root="$private" --admindir="$admin" --log=/dev/null --force-depends --force-not-root "$@"; }
dpkg_private -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i into the private root failed"; }
[ -x "$private/usr/bin/xramp" ] || fail "dpkg -i installed no usr/bin/xramp"
dpkg_private -r xramp >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r failed"; }
[ ! -e "$private/usr/bin/xramp" ] || fail "usr/bin/xramp left after dpkg -r"
