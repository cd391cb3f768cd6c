#!/bin/sh
# Every message that README.md's table of statuses gives as the program's
# own appears word for word in the program's sources, as man-test.sh
# checks for the man page, and the README's first screen gives the set-up
# commands; each check is also run on a README that it must refuse.
#   readme-test.sh WORK_DIR SOURCE_DIR
# WORK_DIR is emptied first and removed at the end.
set -eu
source_dir=$2
# shellcheck source=tests/lib/test-lib.sh
. "$(dirname "$0")/lib/test-lib.sh"
use_work_dir "$1"

# $1: a README. The rows "| STATUS | `message` | ..." of its table, with
# the name shown as the sources write it (xramp: -> %s:, N -> %lu);
# Xlib's own messages and the usage text are not xramp's sentences.
check_readme_messages() {
  # shellcheck disable=SC2016 # backquotes of Markdown, not of the shell
  messages=$(sed -n 's/^| [012] | `\([^`]*\)`.*/\1/p' "$1" | sed -e 's/^xramp:/%s:/' -e 's/ N bytes/ %lu bytes/')
  # Five: the display, the size query, the allocation, the read, the write.
  messages_in_sources "$messages" "$source_dir" "the table of $1" 5
}

# $1: a README. A newcomer's set-up, within its first 40 lines: one code
# block that holds both scripts/run and scripts/test.
check_setup_block() {
  awk 'NR > 40 { exit }
    /^```/ { if (in_block && run && test) found = 1; in_block = !in_block; run = 0; test = 0; next }
    in_block && /^scripts\/run / { run = 1 }
    in_block && /^scripts\/test( |$)/ { test = 1 }
    END { exit !found }' "$1" || { echo "$1 has no code block with scripts/run and scripts/test in its first 40 lines" >&2; return 1; }
}

check_readme_messages "$source_dir/README.md"
check_setup_block "$source_dir/README.md"
# shellcheck disable=SC2016 # backquotes of Markdown
sed 's/`Unable to query brightness`/`Unable to read brightness`/' "$source_dir/README.md" >"$work/drifted.md"
expect_refusal "a README whose message is not in the sources" check_readme_messages "$work/drifted.md"
# shellcheck disable=SC2016 # backquotes of Markdown
sed '/^| 2 | `Unable to query brightness`/d' "$source_dir/README.md" >"$work/short-table.md"
expect_refusal "a README whose table lacks a message" check_readme_messages "$work/short-table.md"
{ printf '# xramp\n\n'; seq 40 | sed 's/^/line /'; cat "$source_dir/README.md"; } >"$work/setup-late.md"
expect_refusal "a README whose set-up comes after its first 40 lines" check_setup_block "$work/setup-late.md"
sed '/^scripts\/test  /d' "$source_dir/README.md" >"$work/setup-without-test.md"
expect_refusal "a README whose set-up lacks scripts/test" check_setup_block "$work/setup-without-test.md"
