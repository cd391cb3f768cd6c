#!/bin/sh
# Stands in for a test that this build cannot run, and says why: a skip,
# or a failure in strict mode.
#   not-run-test.sh REASON
set -eu
# shellcheck source=scripts/setup.sh
. "$(dirname "$0")/../scripts/setup.sh"
skip_test "$1"
