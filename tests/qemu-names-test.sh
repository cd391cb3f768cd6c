#!/bin/sh
# scripts/test-in finds the emulator of every release architecture of
# Debian 12 and 13 by the name that qemu-user-static gives its binfmt
# format, and knows no other; where qemu-user-static is installed, each
# named format is there. The check is also run on a map that it must
# refuse.
#   qemu-names-test.sh SOURCE_DIR
set -eu
source_dir=$1
# shellcheck source=tests/lib/test-lib.sh
. "$(dirname "$0")/lib/test-lib.sh"
# shellcheck source=scripts/lib/qemu.sh
. "$source_dir/scripts/lib/qemu.sh"

# Debian architecture, then the name of its format.
expected="amd64 x86_64
arm64 aarch64
armel arm
armhf arm
i386 i386
mips64el mips64el
mipsel mipsel
ppc64el ppc64le
riscv64 riscv64
s390x s390x"

# $1: the function that maps an architecture to a name.
check_names() {
  bad=0
  while read -r arch name; do
    got=$("$1" "$arch") || got="(none)"
    [ "$got" = "$name" ] || { echo "$arch: $got, not $name" >&2; bad=1; }
  done <<EOF_NAMES
$expected
EOF_NAMES
  if "$1" no-such-arch >/dev/null 2>&1; then
    echo "an unknown architecture has a name" >&2
    bad=1
  fi
  return $bad
}

check_names qemu_binfmt_name
echo "every release architecture of Debian 12 and 13 has its qemu-user-static name"
# Debian's qemu-user-static leaves out the host's own processor family.
host=$(uname -m)
if [ -f /usr/share/binfmts/qemu-s390x ] || [ -f /usr/share/binfmts/qemu-x86_64 ]; then
  echo "$expected" | while read -r arch name; do
    case $host:$name in
    "$name:$name" | x86_64:i386) continue ;;
    esac
    [ -f "/usr/share/binfmts/qemu-$name" ] || { echo "qemu-user-static has no format qemu-$name for $arch" >&2; exit 1; }
  done
  echo "qemu-user-static has a format for each"
fi

# The map as it was: every architecture but arm64 by its Debian name.
debian_names() { case $1 in arm64) echo aarch64 ;; no-such-arch) return 1 ;; *) echo "$1" ;; esac; }
expect_refusal "a map by Debian's names" check_names debian_names
