#!/bin/sh
# Stands in for a test that this build cannot run, and says why: a skip,
# or a failure in strict mode.
#   not-run-test.sh REASON
set -eu
# shellcheck source=tests/lib/test-lib.sh
. "$(dirname "$0")/lib/test-lib.sh"
skip_test "$1"
