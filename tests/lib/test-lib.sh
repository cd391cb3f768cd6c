# shellcheck shell=sh
# The shell tests' library: what a check needs and what happens when the
# machine lacks it, the negative controls, and the documents' messages.
# Sourced by each tests/*.sh, which are run by ctest; it loads nothing
# from scripts/.
#
# A shell test is one ctest test of a few checks, and ctest gives the
# verdict and the report. sharness (git's test library made standalone,
# in Debian) was weighed: its numbered test_expect_success blocks, TAP
# output and trash folders suit a suite of many small shell tests, and
# would here only wrap what ctest already does. The prerequisites follow
# git's test_have_prereq: named, found once, asked per check.

set -eu

# The source folder: the one above the test's own, unless the caller says.
top=${top:-$(cd "$(dirname "$0")/.." && pwd)}
# shellcheck source=tools/lib/logged.sh
. "$top/tools/lib/logged.sh"
# shellcheck source=tools/lib/work-dir.sh
. "$top/tools/lib/work-dir.sh"

# True in the project's strict mode: XRAMP_REQUIRE_ALL=1, and no other
# value.
strict_mode() { [ "${XRAMP_REQUIRE_ALL:-}" = 1 ]; }

# Ends the test as skipped for the reason "$*" (status 77, which ctest
# counts as a skip), or as failed in strict mode, where nothing may be
# skipped.
skip_test() {
  if strict_mode; then
    echo "cannot run: $* (XRAMP_REQUIRE_ALL=1: a skip is a failure)" >&2
    exit 1
  fi
  echo "skipped: $*" >&2
  exit 77
}

# Whether the prerequisite $1 holds; where it does not, missing_reason
# says what is missing. A prerequisite is "COMMAND:PACKAGE", a command
# that the Debian package PACKAGE brings, or "xorg-dummy", Xorg with its
# dummy video driver. Each is found once.
have_prereq() {
  cached=prereq_$(echo "$1" | tr -c 'a-zA-Z0-9\n' _)
  eval "known=\${$cached:-}"
  if [ -z "$known" ]; then
    case $1 in
    xorg-dummy)
      known="needs Xorg's dummy video driver (Debian: xserver-xorg-video-dummy)"
      if ! command -v Xorg >/dev/null 2>&1; then
        known="needs Xorg (Debian: xserver-xorg-core)"
      else
        for modules in /usr/lib/xorg/modules /usr/lib/*/xorg/modules; do
          [ ! -f "$modules/drivers/dummy_drv.so" ] || known=yes
        done
      fi
      ;;
    *:*)
      known=yes
      command -v "${1%%:*}" >/dev/null 2>&1 || known="needs ${1%%:*} (Debian: ${1#*:})"
      ;;
    *)
      echo "no such prerequisite: $1" >&2
      exit 1
      ;;
    esac
    eval "$cached=\$known"
  fi
  missing_reason=$known
  [ "$known" = yes ]
}

# Skips the whole test unless every prerequisite in "$@" holds.
require() {
  for needed in "$@"; do
    have_prereq "$needed" || skip_test "$missing_reason"
  done
}

# For one check of a test, $1 saying what it checks: true when every
# prerequisite in the rest holds. Otherwise the check is named as skipped
# (in strict mode the test fails at once) and false is returned, for the
# caller to leave the check out. finish_checks ends the test.
checks_run=0
checks_skipped=0
check_needs() {
  what=$1
  shift
  for needed in "$@"; do
    if ! have_prereq "$needed"; then
      strict_mode && { echo "cannot check $what: $missing_reason (XRAMP_REQUIRE_ALL=1)" >&2; exit 1; }
      echo "skipped: $what: $missing_reason" >&2
      checks_skipped=$((checks_skipped + 1))
      return 1
    fi
  done
  checks_run=$((checks_run + 1))
}

# Ends a test of checks: skipped (77) when every check was left out.
finish_checks() {
  if [ "$checks_run" -eq 0 ] && [ "$checks_skipped" -gt 0 ]; then
    echo "skipped: every check lacked what it needs" >&2
    exit 77
  fi
  exit 0
}

# The negative controls: runs "$@" (a check, in a subshell so that its
# exit ends only it) on an input that it must refuse, and fails the test
# when the check passes. $1 says what the input is.
expect_refusal() {
  what=$1
  shift
  if ("$@") >/dev/null 2>&1; then
    echo "the check $1 passed $what, which it must refuse" >&2
    exit 1
  fi
  echo "refused, as it must be: $what"
}

# For the documentation tests: every line of "$1", a message with the
# placeholders that the sources use, must appear word for word in src/*.cc
# of the source folder $2. "$3" names the document; fewer than $4 messages
# means that the parser no longer matches it.
messages_in_sources() {
  count=0
  missing=0
  while IFS= read -r message; do
    [ -n "$message" ] || continue
    count=$((count + 1))
    if ! grep -qF -- "$message" "$2"/src/*.cc; then
      echo "in $3 but not in src/: $message" >&2
      missing=$((missing + 1))
    fi
  done <<EOF_MESSAGES
$1
EOF_MESSAGES
  if [ "$count" -lt "$4" ]; then
    echo "found only $count messages in $3; the parser no longer matches it" >&2
    return 1
  fi
  [ "$missing" -eq 0 ]
}
