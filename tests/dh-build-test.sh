#!/bin/sh
# Builds the Debian package as a distribution does, from tests/debian/ (a
# debian/ folder as a maintainer would write it: debhelper 13, one dh
# line): dpkg-buildpackage -b as a normal user, on a buildd's kind of path,
# in a root that holds only the declared build dependencies. First with
# the nocheck profile and no GoogleTest at all, then with the tests, and
# again with CI=true, which must change nothing. Meant for a fresh root of
# its own, as root:
#   scripts/test-in --packaging bookworm
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(xramp VERSION \([0-9.]*\) .*/\1/p' "$top/CMakeLists.txt")
builder=builder
id "$builder" >/dev/null 2>&1 || useradd --create-home "$builder"
apt_get() { env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get -o DPkg::Lock::Timeout=600 -qq "$@"; }

# $1: a name. Copies the source to /build/xramp-NAME.XXXXXX/xramp-VERSION,
# with tests/debian as its debian/, owned by the normal user, and prints
# that folder.
make_tree() {
  mkdir -p /build
  parent=$(mktemp -d "/build/xramp-$1.XXXXXX")
  tree="$parent/xramp-$version"
  mkdir "$tree"
  # The source as a release holds it: the tree without .git.
  (cd "$top" && tar --exclude=./.git --exclude='./build*' -cf - .) | (cd "$tree" && tar -xf -)
  cp -R "$top/tests/debian" "$tree/debian"
  cp "$top/packaging/copyright" "$tree/debian/copyright"
  chown -R "$builder:" "$parent"
  echo "$tree"
}

# $1: a source tree; the rest: variables for the build's environment
# (DEB_BUILD_OPTIONS, DEB_BUILD_PROFILES, CI). Builds as the normal user;
# the log is build.log beside the tree.
build_as_user() {
  tree=$1
  shift
  log="$tree/../build.log"
  echo "== dpkg-buildpackage -us -uc -b in $tree${*:+ with $*}" >&2
  status=0
  (cd "$tree" && setpriv --reuid="$builder" --regid="$builder" --init-groups \
    env HOME="/home/$builder" "$@" dpkg-buildpackage -us -uc -b) >"$log" 2>&1 || status=$?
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
build_as_user "$nocheck" DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck
grep -qi 'the tests are off' "$nocheck/../build.log" || { echo "configure did not say that the tests are off" >&2; exit 1; }

# Then every build dependency, and the tests as dh_auto_test runs them.
checked=$(make_tree checked)
apt_get build-dep -y --no-install-recommends "$checked" >/dev/null
for ci in "" true; do
  [ -z "$ci" ] || checked=$(make_tree ci)
  build_as_user "$checked" ${ci:+CI=$ci}
  summary=$(grep -E '^[0-9]+% tests passed' "$checked/../build.log") ||
    { echo "dh_auto_test ran no tests" >&2; exit 1; }
  echo "dh_auto_test${ci:+ with CI=$ci}: $summary; skipped, as the build root lacks what they need:" \
    "$(sed -n 's/^.* - \(.*\) (Skipped)$/\1/p' "$checked/../build.log" | tr '\n' ' ')" >&2
done
echo "tests/dh-build-test.sh: every build passed" >&2
