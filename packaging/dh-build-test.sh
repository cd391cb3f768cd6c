#!/bin/sh
# Builds the Debian package as a distribution does, from packaging/debian/ (a
# debian/ folder as a maintainer would write it: debhelper 13, one dh
# line): dpkg-buildpackage -b as a normal user, on a buildd's kind of path,
# in a root that holds only the declared build dependencies. First with
# the nocheck profile and no GoogleTest at all, then with the tests, again
# with CI=true, which must change nothing, and once more with the time
# zone, locale, umask and parallel limit changed, as reprotest changes
# them. Then cross to arm64, with the tests on and with nocheck (GoogleTest
# for arm64 still installed), each .deb checked for its architecture; and
# last the autopkgtest of packaging/debian/tests on the package built first,
# which must fail for a wrong binary. Meant for a fresh root of its own,
# as root:
#   scripts/test-in --packaging bookworm
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(xramp VERSION \([0-9.]*\) .*/\1/p' "$top/CMakeLists.txt")
builder=builder
id "$builder" >/dev/null 2>&1 || useradd --create-home "$builder"
apt_get() { env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get -o DPkg::Lock::Timeout=600 -qq "$@"; }
# shellcheck source=tests/lib/test-lib.sh
. "$top/tests/lib/test-lib.sh"

# $1: a name. Copies the source to /build/xramp-NAME.XXXXXX/xramp-VERSION,
# with packaging/debian as its debian/, owned by the normal user, and prints
# that folder.
make_tree() {
  mkdir -p /build
  parent=$(mktemp -d "/build/xramp-$1.XXXXXX")
  tree="$parent/xramp-$version"
  mkdir "$tree"
  # The source as a release holds it: the tree without .git.
  (cd "$top" && tar --exclude=./.git --exclude='./build*' -cf - .) | (cd "$tree" && tar -xf -)
  cp -R "$top/packaging/debian" "$tree/debian"
  cp "$top/packaging/copyright" "$tree/debian/copyright"
  chown -R "$builder:" "$parent"
  echo "$tree"
}

# $1: a source tree; $2: dpkg-buildpackage's options beyond -us -uc -b
# (a word each); the rest: variables for the build's environment
# (DEB_BUILD_OPTIONS, DEB_BUILD_PROFILES, CI, TZ...). Builds as the
# normal user, under the umask $build_umask; the log is build.log beside
# the tree.
build_umask=022
build_as_user() {
  tree=$1
  options=$2
  shift 2
  log="$tree/../build.log"
  echo "== dpkg-buildpackage -us -uc -b${options:+ $options} in $tree${*:+ with $*}, umask $build_umask" >&2
  status=0
  # shellcheck disable=SC2086 # the options are words
  (cd "$tree" && umask "$build_umask" && setpriv --reuid="$builder" --regid="$builder" --init-groups \
    env HOME="/home/$builder" "$@" dpkg-buildpackage -us -uc -b $options) >"$log" 2>&1 || status=$?
  if [ $status -ne 0 ]; then
    cat "$log" >&2
    echo "failed: dpkg-buildpackage, status $status" >&2
    exit 1
  fi
  deb=$(ls "$tree"/../xramp_*.deb)
  echo "built $(basename "$deb"); Depends: $(dpkg-deb -f "$deb" Depends)" >&2
}

apt_get update
apt_get install -y --no-install-recommends build-essential

# The nocheck profile's build dependencies alone: no GoogleTest at all.
nocheck=$(make_tree nocheck)
apt_get build-dep -y --no-install-recommends -P nocheck "$nocheck" >/dev/null
if dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q 'install ok installed'; then
  echo "libgtest-dev is installed; the nocheck build would prove nothing" >&2
  exit 1
fi
build_as_user "$nocheck" "" DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck
grep -qi 'the tests are off' "$nocheck/../build.log" || { echo "configure did not say that the tests are off" >&2; exit 1; }

# Then every build dependency, and the tests as dh_auto_test runs them.
checked=$(make_tree checked)
apt_get build-dep -y --no-install-recommends "$checked" >/dev/null
# $1: a tree built with the tests; says what dh_auto_test ran.
tests_ran() {
  summary=$(grep -E '^[0-9]+% tests passed' "$1/../build.log") || { echo "dh_auto_test ran no tests" >&2; exit 1; }
  echo "dh_auto_test: $summary; skipped, as the build root lacks what they need:" \
    "$(sed -n 's/^.* - \(.*\) (Skipped)$/\1/p' "$1/../build.log" | tr '\n' ' ')" >&2
}
build_as_user "$checked" ""
tests_ran "$checked"
first_deb=$deb
ci=$(make_tree ci)
build_as_user "$ci" "" CI=true
tests_ran "$ci"

# As reprotest varies a build: another time zone, a locale of its own, a
# group-writable umask, and the builder's parallel limit, which the
# package test's own builds must honour.
apt_get install -y --no-install-recommends locales >/dev/null
sed -i 's/^# *\(fr_CH.UTF-8 UTF-8\)/\1/' /etc/locale.gen
locale-gen >/dev/null
varied=$(make_tree varied)
build_umask=0002
build_as_user "$varied" "" TZ=GMT+12 LC_ALL=fr_CH.UTF-8 LANG=fr_CH.UTF-8 DEB_BUILD_OPTIONS=parallel=1
build_umask=022
tests_ran "$varied"
# dh_auto_test shows a passing test's output nowhere: the package test
# once more, in the build folder that dh left, to read what it ran.
(cd "$varied"/obj-* && setpriv --reuid="$builder" --regid="$builder" --init-groups env HOME="/home/$builder" \
  DEB_BUILD_OPTIONS=parallel=1 ctest -V -R '^reproducible_package$') >"$varied/../parallel.log" 2>&1 ||
  { cat "$varied/../parallel.log" >&2; exit 1; }
grep -q 'each build runs 1 job at once' "$varied/../parallel.log" ||
  { cat "$varied/../parallel.log" >&2; echo "the package test's builds did not honour parallel=1" >&2; exit 1; }

# $1: a .deb that must be for arm64, with an xramp for 64-bit ARM.
check_arm64() {
  [ "$(dpkg-deb -f "$1" Architecture)" = arm64 ] || { echo "$1 is not for arm64" >&2; return 1; }
  dpkg-deb --fsys-tarfile "$1" | tar -xOf - ./usr/bin/xramp >"${1%.deb}.xramp"
  file -b "${1%.deb}.xramp" | grep -q 'ARM aarch64' || { echo "$1 holds no arm64 xramp" >&2; return 1; }
}
# Cross to arm64 with the tests on, which the build must compile but never
# run; then with nocheck, GoogleTest for arm64 still installed, which is
# how Debian 12's debhelper built the tests all the same.
dpkg --add-architecture arm64
apt_get update
apt_get install -y --no-install-recommends crossbuild-essential-arm64 file >/dev/null
cross=$(make_tree cross)
apt_get build-dep -y --no-install-recommends -a arm64 "$cross" >/dev/null
build_as_user "$cross" "-a arm64 -Pcross"
check_arm64 "$deb"
cross_nocheck=$(make_tree cross-nocheck)
build_as_user "$cross_nocheck" "-a arm64 -Pcross,nocheck" DEB_BUILD_OPTIONS=nocheck
check_arm64 "$deb"
expect_refusal "a package for amd64" check_arm64 "$first_deb"

# The autopkgtest, on the package that was built first, in this root (the
# null runner), strictly: nothing may skip. Then its tests once more
# against a wrong binary, which every one of them must fail, and soon.
apt_get install -y --no-install-recommends autopkgtest >/dev/null
echo "== autopkgtest $(basename "$first_deb")" >&2
logged "$checked/../autopkgtest.log" autopkgtest --env=XRAMP_REQUIRE_ALL=1 "$first_deb" "$checked" -- null || exit 1
grep -E '^installed +PASS' "$checked/../autopkgtest.log" >&2 || { echo "autopkgtest did not pass" >&2; exit 1; }
wrong_binary() { (cd "$checked" && XRAMP_BINARY=/bin/true timeout 300 debian/tests/installed); }
expect_refusal "the tests of the installed xramp, run against /bin/true" wrong_binary
echo "packaging/dh-build-test.sh: every build passed" >&2
