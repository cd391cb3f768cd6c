#!/bin/sh
# Builds the Debian package and checks it without touching the host's own
# package database: lintian (pedantic, info tags shown), the control fields
# and file list, then the tree unpacked with dpkg-deb -x into the test's
# folder, whose xramp runs against a private Xorg. Each check is also run
# on a package or reader that it must refuse.
#   package-test.sh WORK_DIR BUILD_DIR RAMP_READER COMPILER_ID CXX HARDENED
# HARDENED is "hardened" when the build's flags harden the program; only
# then do lintian's hardening tags count. WORK_DIR is emptied first and
# removed at the end. With XRAMP_TEST_DPKG_INSTALL=1 it also installs and
# removes the package with dpkg, in a private root of its own, never in /.
set -eu
build=$2
ramp_reader=$3
compiler=$4
cxx=$5
hardened=$6
# shellcheck source=tests/lib/test-lib.sh
. "$(dirname "$0")/lib/test-lib.sh"
# shellcheck source=tools/lib/private-xorg.sh
. "$top/tools/lib/private-xorg.sh"
# The package itself; lintian and the private Xorg only for their checks.
require dpkg-shlibdeps:dpkg-dev file:file strip:binutils
use_work_dir "$1"

fail() {
  echo "$*" >&2
  exit 1
}

# $1: a .deb. lintian exits non-zero on an error tag and when it cannot run
# at all; either fails the check. Its temporary files stay in the test's
# folder.
check_lintian() {
  report="$work/lintian.$(basename "$1")"
  mkdir -p "$work/lintian-tmp"
  lintian_status=0
  TMPDIR="$work/lintian-tmp" lintian --pedantic -I --tag-display-limit 0 "$1" >"$report" 2>&1 || lintian_status=$?
  [ $lintian_status -eq 0 ] || { cat "$report" >&2; fail "lintian failed with status $lintian_status"; }
  check_lintian_report "$report"
}

# $1: lintian's report on a package: no error or warning tag, no
# hardening tag in a hardened build, no unneeded section.
check_lintian_report() {
  report=$1
  counted="$report"
  # Only a hardened build is expected to carry the hardening.
  if [ "$hardened" != hardened ] && grep 'hardening-no-' "$report" >&2; then
    echo "(not counted: this build type is not hardened)" >&2
    counted="$report.counted"
    grep -v 'hardening-no-' "$report" >"$counted" || true
  fi
  # Debian 12's glibc (2.36) fortifies the printf family only for GCC
  # (through __va_arg_pack), so a clang++ build holds nothing that lintian
  # can see as fortified: for clang that one tag is shown, not counted.
  # From Debian 13's glibc (2.41) on, clang++ gets __vfprintf_chk too.
  if [ "$compiler" = Clang ] && grep 'hardening-no-fortify-functions' "$counted" >&2; then
    echo "(not counted: clang++ with this glibc does not fortify fprintf)" >&2
    grep -v 'hardening-no-fortify-functions' "$counted" >"$counted.clang" || true
    counted="$counted.clang"
  fi
  if grep -E '^[EW]: |hardening-no-|binary-has-unneeded-section' "$counted" >&2; then
    fail "lintian reports the tags above"
  fi
}

# $1: a .deb.
check_fields() {
  depends=$(dpkg-deb -f "$1" Depends)
  for library in libx11-6 libxxf86vm1; do
    echo "$depends" | grep -q "$library" || fail "Depends lacks $library: $depends"
  done
  if echo "$depends" | grep -qE 'libstdc\+\+|libgcc'; then
    fail "Depends names the C++ runtime: $depends"
  fi
  [ "$(dpkg-deb -f "$1" Package)" = xramp ] || fail "Package is not xramp"
  [ "$(dpkg-deb -f "$1" Section)" = x11 ] || fail "Section is not x11"
  # xgamma -gamma 1.0, the undo, is in x11-xserver-utils.
  [ "$(dpkg-deb -f "$1" Suggests)" = x11-xserver-utils ] || fail "Suggests is not x11-xserver-utils"
}

# $1: a ramp reader, run on the private Xorg after xramp 40000. Entry i is
# 40000 i / 256, kept by the dummy driver to 8 bits; every entry must be
# there.
check_ramp() {
  "$1" >"$work/ramp" || fail "the ramp reader $1 failed"
  awk 'NR == 1 { size = $1; next }
    { i = NR - 2; want = int(int(40000 * i / size) / 256) * 257
      if ($1 != want || $2 != want || $3 != want) { print "entry " i ": " $0 ", expected " want; bad = 1 } }
    END { if (NR < 2 || NR - 1 != size) { print "read " NR " lines for a ramp of " size; bad = 1 }; exit bad }' \
    "$work/ramp" >&2
}

(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/package/xramp_*.deb)

# Needs nothing beyond the package itself.
check_needs "the package's control fields and files"
check_fields "$deb"

# Exactly these files, the binary executable by all, every folder 0755.
dpkg-deb -c "$deb" >"$work/contents"
files=$(awk '$1 !~ /^d/ { print $6 }' "$work/contents" | sort | tr '\n' ' ')
[ "$files" = "./usr/bin/xramp ./usr/share/doc/xramp/changelog.gz ./usr/share/doc/xramp/copyright \
./usr/share/man/man1/xramp.1.gz " ] || fail "unexpected file list: $files"
grep -qE '^-rwxr-xr-x root/root .* \./usr/bin/xramp$' "$work/contents" || fail "usr/bin/xramp is not 0755 root:root"
if awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"' "$work/contents" | grep . >&2; then
  fail "folders that are not 0755 (above)"
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
gzip -dc "$root/usr/share/man/man1/xramp.1.gz" | grep -q '^\.TH XRAMP 1 .*"xramp [0-9]' ||
  fail "packaged man page carries no version"
grep -q '^License: Expat' "$root/usr/share/doc/xramp/copyright" || fail "copyright names no licence"

# The negative controls: packages made from this one with one fault each.
# $1: a name; $2: a binary to ship as usr/bin/xramp, or "" for the one
# built; $3: a sed script for the control file, or "".
repack() {
  tree="$work/repack-$1"
  dpkg-deb -R "$deb" "$tree"
  if [ -n "$2" ]; then
    cp "$2" "$tree/usr/bin/xramp"
    (cd "$tree" && find usr -type f | LC_ALL=C sort | xargs md5sum >DEBIAN/md5sums)
  fi
  [ -z "$3" ] || sed -i "$3" "$tree/DEBIAN/control"
  dpkg-deb --root-owner-group -Zxz -b "$tree" "$work/$1.deb" >/dev/null
  echo "$work/$1.deb"
}
expect_refusal "a package without Suggests" check_fields "$(repack no-suggests "" '/^Suggests:/d')"
expect_refusal "a package that depends on libstdc++" check_fields "$(repack libstdcxx "" 's/^Depends: .*/&, libstdc++6/')"
expect_refusal "a package that depends on libgcc" check_fields "$(repack libgcc "" 's/^Depends: .*/&, libgcc-s1/')"

if check_needs "lintian's report on the package" lintian:lintian; then
  check_lintian "$deb"
  expect_refusal "a package with an unstripped xramp" check_lintian "$(repack unstripped "$build/xramp" "")"
  # Every clause of the report's verdict, each by itself.
  for tag in "E: xramp: some-error" "W: xramp: some-warning" "I: xramp: binary-has-unneeded-section usr/bin/xramp"; do
    echo "$tag" >"$work/report"
    expect_refusal "a report with the tag $tag" check_lintian_report "$work/report"
  done
  if [ "$hardened" = hardened ]; then
    echo "I: xramp: hardening-no-bindnow usr/bin/xramp" >"$work/report-hardening"
    expect_refusal "a hardened build's report with a hardening tag" check_lintian_report "$work/report-hardening"
    # Stack protector and relro as ever, but neither fortified nor bound
    # now: tags that lintian shows only with -I.
    printf '#include <cstdio>\nint main(int argc, char **argv) { std::printf(argv[0], argc); }\n' >"$work/unhardened.cc"
    "$cxx" -O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=0 -fstack-protector-strong -Wl,-z,relro -Wl,-z,lazy \
      "$work/unhardened.cc" -o "$work/unhardened"
    strip --remove-section=.comment "$work/unhardened"
    expect_refusal "a package with an unhardened xramp" check_lintian "$(repack unhardened "$work/unhardened" "")"
  else
    echo "not a hardened build: the check of lintian's hardening tags is not run" >&2
  fi
fi

if check_needs "the packaged xramp on a private Xorg" xorg-dummy; then
  start_private_xorg "$work"
  "$root/usr/bin/xramp" 40000 2>"$work/stderr" || { cat "$work/stderr" >&2; fail "packaged xramp failed"; }
  [ ! -s "$work/stderr" ] || { cat "$work/stderr" >&2; fail "packaged xramp wrote to stderr"; }
  check_ramp "$ramp_reader"
  expect_refusal "a ramp reader that fails" check_ramp /bin/false
fi

[ "${XRAMP_TEST_DPKG_INSTALL:-}" = 1 ] || finish_checks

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
finish_checks
