#!/bin/sh
# A user whom sudo refuses, and who is missing packages, sees sudo's
# refusal and then the one apt-get install line to run as root, and the
# install stops with status 1. As root the user is nobody, whom no
# sudoers rule names; as any other user, sudo is refused by the "no new
# privileges" flag. The check is also run on an output that it must
# refuse.
#   sudo-refusal-test.sh WORK_DIR SOURCE_DIR
# WORK_DIR is emptied first and removed at the end.
set -eu
source_dir=$2
# shellcheck source=tests/lib/test-lib.sh
. "$(dirname "$0")/lib/test-lib.sh"
require sudo:sudo setpriv:util-linux
use_work_dir "$1"

absent=xramp-test-absent-package
# The installer, where the refused user can read it wherever the source
# folder lies (root's home, say).
installer=$(mktemp -d "${TMPDIR:-/tmp}/xramp-sudo.XXXXXX")
remove_installer() { rm -rf "$installer"; }
on_cleanup="$on_cleanup remove_installer"
cp "$source_dir/scripts/lib/packages.sh" "$installer/"
chmod -R a+rX "$installer"

# $1: the status, $2: the output of the install.
check_refusal_shown() {
  [ "$1" -eq 1 ] || { echo "the install ended with status $1, not 1" >&2; return 1; }
  grep -q 'sudo' "$2" || { echo "sudo's refusal is not shown:" >&2; cat "$2" >&2; return 1; }
  grep -qxF "  apt-get install --no-install-recommends $absent" "$2" ||
    { echo "no apt-get install line to run as root:" >&2; cat "$2" >&2; return 1; }
}

if [ "$(id -u)" -eq 0 ]; then
  as_refused="--reuid=nobody --regid=nogroup --clear-groups"
else
  as_refused="--no-new-privs"
fi
status=0
# setsid: no terminal for sudo to ask a password on.
# shellcheck disable=SC2086,SC2016 # the options are words; $1 is the inner shell's
(cd "$installer" && setsid -w setpriv $as_refused env HOME=/ sh -c \
  '. ./packages.sh && install_packages "$1"' sh "$absent") </dev/null >"$work/refused" 2>&1 || status=$?
cat "$work/refused"
check_refusal_shown "$status" "$work/refused"

grep -v '^  apt-get install' "$work/refused" >"$work/without-line"
expect_refusal "an output without the line to run as root" check_refusal_shown 1 "$work/without-line"
expect_refusal "an install that did not stop" check_refusal_shown 0 "$work/refused"
