#!/bin/sh
# The flags that xramp is compiled and linked with, in the configurations
# that users and packagers build, read from the configured build files:
#   Release: each of dpkg-buildflags' hardening flags once, and Release's
#     own -O3 without dpkg's -O2 or -g;
#   Release without dpkg-buildflags (-DXRAMP_DPKG_BUILDFLAGS=OFF): each
#     of the built-in hardening flags once;
#   None with dpkg-buildflags' flags in the environment, as dh builds:
#     each of them once, and with hardening=-all none of the hardening;
#   Debug, and a Release build with the sanitizers: no hardening at all.
#   build-flags-test.sh WORK_DIR SOURCE_DIR CXX_COMPILER
# WORK_DIR is emptied first and removed at the end.
set -eu
source_dir=$2
compiler=$3
# shellcheck source=tests/lib/test-lib.sh
. "$(dirname "$0")/lib/test-lib.sh"
use_work_dir "$1"
unset CFLAGS CPPFLAGS CXXFLAGS LDFLAGS DEB_BUILD_MAINT_OPTIONS

# $1: a name; the rest: cmake options. Configures with the environment as
# it stands.
configure() {
  name=$1
  shift
  logged "$work/$name.log" cmake -S "$source_dir" -B "$work/$name" -DXRAMP_TEST=OFF -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@"
}

# The compile line of src/main.cc and the link line of xramp in the tree $1.
compile_line() {
  awk '/"command":/ { command = $0 } /"file":.*\/src\/main\.cc"/ { print command }' "$work/$1/compile_commands.json"
}
link_line() { cat "$work/$1/CMakeFiles/xramp.dir/link.txt"; }

# $1: a configured tree; $2: what configure must have said of the package:
# hardened or not-hardened (the package test counts lintian's hardening
# tags by it).
check_package_hardening() {
  grep -qx -- "-- Package hardening: $2" "$work/$1.log" ||
    { echo "configure of $1 did not say the package is $2: $(grep 'Package hardening' "$work/$1.log")" >&2; return 1; }
}

# $1: a line; $2: a flag that must appear in it exactly once.
check_once() {
  [ -n "$1" ] || { echo "no line to look for $2 in" >&2; return 1; }
  count=$(printf '%s\n' "$1" | tr ' ' '\n' | grep -cxF -- "$2" || true)
  [ "$count" -eq 1 ] || { echo "$2 appears $count times in: $1" >&2; return 1; }
}

# $1: a line; $2: a flag that must not appear in it.
check_absent() {
  # A line that the parser no longer finds holds no flag at all.
  [ -n "$1" ] || { echo "no line to look for $2 in" >&2; return 1; }
  if printf '%s\n' "$1" | tr ' ' '\n' | grep -qxF -- "$2"; then
    echo "$2 appears in: $1" >&2
    return 1
  fi
}

builtin_compile="-fstack-protector-strong -Wformat -Werror=format-security -D_FORTIFY_SOURCE=2"
builtin_link="-Wl,-z,relro -Wl,-z,now"

configure fallback -DCMAKE_BUILD_TYPE=Release -DXRAMP_DPKG_BUILDFLAGS=OFF
# The source and build folders' names are mapped out of the debug
# information, the fallback flags included.
for flag in $builtin_compile -O3 "-ffile-prefix-map=$source_dir=." "-ffile-prefix-map=$work/fallback=."; do
  check_once "$(compile_line fallback)" "$flag"
done
for flag in $builtin_link; do check_once "$(link_line fallback)" "$flag"; done
check_package_hardening fallback hardened

# Neither a Debug build nor a sanitizer build is hardened, whatever its
# build type.
configure debug -DCMAKE_BUILD_TYPE=Debug
configure sanitized -DCMAKE_BUILD_TYPE=Release -DXRAMP_SANITIZE=ON -DXRAMP_DPKG_BUILDFLAGS=OFF
for build in debug sanitized; do
  for flag in $builtin_compile; do check_absent "$(compile_line $build)" "$flag"; done
  for flag in $builtin_link; do check_absent "$(link_line $build)" "$flag"; done
  check_package_hardening $build not-hardened
done

if command -v dpkg-buildflags >/dev/null; then
  # From the source folder, as dh runs it: its path goes into the flags.
  hardening() { (cd "$source_dir" && DEB_BUILD_MAINT_OPTIONS=hardening=$1 dpkg-buildflags --get "$2"); }
  dpkg_compile="$(hardening +all CPPFLAGS) $(hardening +all CXXFLAGS)"
  dpkg_link=$(hardening +all LDFLAGS)

  configure release -DCMAKE_BUILD_TYPE=Release
  for flag in $dpkg_compile; do
    case $flag in
    -O* | -g) check_absent "$(compile_line release)" "$flag" ;;
    *) check_once "$(compile_line release)" "$flag" ;;
    esac
  done
  check_once "$(compile_line release)" -O3
  for flag in $dpkg_link; do check_once "$(link_line release)" "$flag"; done

  # As dh passes them: CPPFLAGS folded into CXXFLAGS, for CMake reads none.
  (
    CXXFLAGS="$(hardening +all CXXFLAGS) $(hardening +all CPPFLAGS)"
    LDFLAGS=$dpkg_link
    export CXXFLAGS LDFLAGS
    configure none -DCMAKE_BUILD_TYPE=None
    CXXFLAGS="$(hardening -all CXXFLAGS) $(hardening -all CPPFLAGS)"
    LDFLAGS=$(hardening -all LDFLAGS)
    configure none-unhardened -DCMAKE_BUILD_TYPE=None
  ) || exit 1
  for flag in $dpkg_compile; do check_once "$(compile_line none)" "$flag"; done
  for flag in $dpkg_link; do check_once "$(link_line none)" "$flag"; done
  check_package_hardening none hardened
  check_package_hardening none-unhardened not-hardened
  for flag in $builtin_compile; do check_absent "$(compile_line none-unhardened)" "$flag"; done
  check_absent "$(link_line none-unhardened)" -Wl,-z,now
else
  echo "no dpkg-buildflags here: only the built-in flags and Debug are checked" >&2
fi

expect_refusal "a flag given twice" check_once "-O3 -Wformat -Wformat" -Wformat
expect_refusal "a missing flag" check_once "-O3" -Wl,-z,now
expect_refusal "a flag that must be absent" check_absent "-O3 -D_FORTIFY_SOURCE=2" -D_FORTIFY_SOURCE=2
expect_refusal "a line that was not found, for a flag that must be absent" check_absent "" -D_FORTIFY_SOURCE=2
expect_refusal "a line that was not found, for a flag that must be there" check_once "" -O3
expect_refusal "a hardened build said to be not hardened" check_package_hardening fallback not-hardened
