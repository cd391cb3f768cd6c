#!/bin/sh
# cmake --install with DESTDIR puts the binary in bin/, the man page in
# share/man/man1/, nothing else (the Debian copyright and changelog are the
# .deb's alone) and nothing outside DESTDIR, and --strip strips it.
# Each check is also run on an input that it must refuse.
#   install-test.sh WORK_DIR BUILD_DIR OBJCOPY
# OBJCOPY is the build's own, which knows a cross build's binaries.
# WORK_DIR is emptied first and removed at the end.
set -eu
build=$2
objcopy=$3
# shellcheck source=tests/lib/test-lib.sh
. "$(dirname "$0")/lib/test-lib.sh"
require readelf:binutils
use_work_dir "$1"

# $1: what cmake --install printed; $2: the DESTDIR that every file it
# installed must lie under.
check_inside_destdir() {
  installed=$(sed -n 's/^-- \(Installing\|Up-to-date\): //p' "$1")
  [ "$(echo "$installed" | grep -c .)" -ge 2 ] || { echo "cmake --install named too few files: $installed" >&2; return 1; }
  if echo "$installed" | grep -vF "$2/" >&2; then
    echo "installed outside $2 (above)" >&2
    return 1
  fi
}

# $1: a binary that must carry no symbol table and no .comment.
check_stripped() {
  sections=$(readelf -S -W "$1") || return 1
  if echo "$sections" | grep -qE '\.symtab|\.comment'; then
    echo "$1 is not stripped: $(echo "$sections" | grep -oE '\.symtab|\.comment' | tr '\n' ' ')" >&2
    return 1
  fi
}

# $1: a DESTDIR that must hold exactly the program and its man page.
check_installed_files() {
  files=$(cd "$1" && find . ! -type d | LC_ALL=C sort | tr '\n' ' ')
  [ "$files" = "./usr/local/bin/xramp ./usr/local/share/man/man1/xramp.1.gz " ] ||
    { echo "installed, not exactly the program and its man page: $files" >&2; return 1; }
}

DESTDIR="$work/root" cmake --install "$build" --prefix /usr/local >"$work/installed"
check_inside_destdir "$work/installed" "$work/root"
check_installed_files "$work/root"
[ -x "$work/root/usr/local/bin/xramp" ] || { echo "xramp is not executable" >&2; exit 1; }
gzip -dc "$work/root/usr/local/share/man/man1/xramp.1.gz" | grep -q '^\.TH XRAMP 1 .*"xramp [0-9]' ||
  { echo "installed man page carries no version" >&2; exit 1; }

# The README's install line strips the binary, .comment included.
DESTDIR="$work/stripped" cmake --install "$build" --prefix /usr/local --strip >/dev/null
check_stripped "$work/stripped/usr/local/bin/xramp"

{ cat "$work/installed"; echo "-- Installing: /usr/local/bin/xramp"; } >"$work/outside"
expect_refusal "an install with a file outside DESTDIR" check_inside_destdir "$work/outside" "$work/root"
expect_refusal "the unstripped install" check_stripped "$work/root/usr/local/bin/xramp"
# Each section by itself: the stripped binary with a .comment added, and
# the unstripped one without its .comment.
echo "a compiler" >"$work/comment"
"$objcopy" --add-section .comment="$work/comment" "$work/stripped/usr/local/bin/xramp" "$work/with-comment"
expect_refusal "a binary with a .comment and no symbol table" check_stripped "$work/with-comment"
"$objcopy" --remove-section=.comment "$work/root/usr/local/bin/xramp" "$work/with-symtab"
expect_refusal "a binary with a symbol table and no .comment" check_stripped "$work/with-symtab"
echo "-- Installing: $work/root/usr/local/bin/xramp" >"$work/one-file"
expect_refusal "an install that names one file" check_inside_destdir "$work/one-file" "$work/root"
cp -R "$work/root" "$work/with-changelog"
mkdir -p "$work/with-changelog/usr/local/share/doc/xramp"
: >"$work/with-changelog/usr/local/share/doc/xramp/changelog.gz"
expect_refusal "an install with the Debian changelog" check_installed_files "$work/with-changelog"
rm "$work/root/usr/local/share/man/man1/xramp.1.gz"
expect_refusal "an install without the man page" check_installed_files "$work/root"
