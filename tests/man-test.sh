#!/bin/sh
# The man page renders without a single warning, and every message that
# its DIAGNOSTICS section gives as the program's own appears word for word
# in the program's sources, so the page cannot drift from the code.
#   man-test.sh BUILT_PAGE SOURCE_DIR
set -eu
page=$1
source_dir=$2

warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "man --warnings reports:" >&2
  echo "$warnings" >&2
  exit 1
fi

# The tag lines (after .TP) and the no-fill lines of DIAGNOSTICS, up to the
# subsection of Xlib's own messages, as plain text with the placeholders
# the sources use: program -> %s, N -> %lu.
messages=$(awk '
  /^\.SH / { in_section = ($0 == ".SH DIAGNOSTICS"); next }
  !in_section { next }
  /^\.SS / { in_section = 0; next }
  /^\.nf/ { nofill = 1; next }
  /^\.fi/ { nofill = 0; next }
  /^\.TP/ { tag = 1; next }
  tag || (nofill && $0 != "") { print; tag = 0 }
' "$source_dir/man/xramp.1.in" | sed -e 's/\\fIprogram\\f[PR]/%s/g' -e 's/\\fIN\\f[PR]/%lu/g' \
  -e 's/\\f[BIRP]//g' -e 's/\\-/-/g')

count=0
missing=0
while IFS= read -r message; do
  count=$((count + 1))
  if ! grep -qF -- "$message" "$source_dir"/src/*.cc; then
    echo "in DIAGNOSTICS but not in src/: $message" >&2
    missing=$((missing + 1))
  fi
done <<EOF_MESSAGES
$messages
EOF_MESSAGES

# Nine at least: four lines of usage text and five failure messages.
if [ "$count" -lt 9 ]; then
  echo "found only $count messages in DIAGNOSTICS; the parser no longer matches the page" >&2
  exit 1
fi
[ "$missing" -eq 0 ]
