#!/bin/sh
# The man page renders without a single warning, and every message that
# its DIAGNOSTICS section gives as the program's own appears word for word
# in the program's sources, so the page cannot drift from the code. Each
# check is also run on a page that it must refuse.
#   man-test.sh WORK_DIR BUILT_PAGE SOURCE_DIR
# WORK_DIR is emptied first and removed at the end.
set -eu
page=$2
source_dir=$3
# shellcheck source=tests/lib/test-lib.sh
. "$(dirname "$0")/lib/test-lib.sh"
require man:man-db
use_work_dir "$1"

# $1: a rendered page.
check_renders_cleanly() {
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$1" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "man --warnings reports:" >&2
    echo "$warnings" >&2
    return 1
  fi
}

# $1: the page's source (xramp.1.in).
check_messages_in_sources() {
  # The tag lines (after .TP) and the no-fill lines of DIAGNOSTICS, up to
  # the subsection of Xlib's own messages, as plain text with the
  # placeholders the sources use: program -> %s, N -> %lu.
  messages=$(awk '
    /^\.SH / { in_section = ($0 == ".SH DIAGNOSTICS"); next }
    !in_section { next }
    /^\.SS / { in_section = 0; next }
    /^\.nf/ { nofill = 1; next }
    /^\.fi/ { nofill = 0; next }
    /^\.TP/ { tag = 1; next }
    tag || (nofill && $0 != "") { print; tag = 0 }
  ' "$1" | sed -e 's/\\fIprogram\\f[PR]/%s/g' -e 's/\\fIN\\f[PR]/%lu/g' -e 's/\\f[BIRP]//g' -e 's/\\-/-/g')

  # Nine at least: four lines of usage text and five failure messages.
  messages_in_sources "$messages" "$source_dir" "DIAGNOSTICS of $1" 9
}

check_renders_cleanly "$page"
check_messages_in_sources "$source_dir/man/xramp.1.in"

# A request that no macro package defines.
{ cat "$page"; echo ".XRAMPBOGUS request"; } >"$work/broken-request.1"
expect_refusal "a page with an undefined request" check_renders_cleanly "$work/broken-request.1"
# A message that the program does not print.
sed 's/^Unable to query brightness$/Unable to query the brightness/' "$source_dir/man/xramp.1.in" >"$work/drifted.1.in"
cmp -s "$source_dir/man/xramp.1.in" "$work/drifted.1.in" && { echo "the drifted page is unchanged" >&2; exit 1; }
expect_refusal "a page whose message is not in the sources" check_messages_in_sources "$work/drifted.1.in"
# A page whose DIAGNOSTICS the parser cannot read.
sed 's/^\.SH DIAGNOSTICS$/.SH MESSAGES/' "$source_dir/man/xramp.1.in" >"$work/unparsed.1.in"
expect_refusal "a page without DIAGNOSTICS" check_messages_in_sources "$work/unparsed.1.in"
