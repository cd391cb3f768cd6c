#!/bin/sh
# The machinery that gives the suite's verdict, given inputs that must
# pass, skip or fail: the shell tests' library (skips, strict mode,
# prerequisites per check, negative controls), logged, the suite's runner
# and a CI stage. Each case runs a small script in a shell of its own
# and checks its exit status and a line of its output.
# Then the build's own share of it: every shell test that ctest runs
# counts status 77 as a skip, and configure requires GoogleTest in strict
# mode alone.
#   verdict-test.sh WORK_DIR SOURCE_DIR BUILD_DIR CXX_COMPILER
# WORK_DIR is emptied first and removed at the end.
set -eu
source_dir=$2
build_dir=$3
compiler=$4
# shellcheck source=tests/lib/test-lib.sh
. "$(dirname "$0")/lib/test-lib.sh"
require ctest:cmake
use_work_dir "$1"

# A ctest project of one test per argument, NAME=STATUS, where status 77
# is a skip, as the suite's shell tests declare it.
ctest_project() {
  dir="$work/project-$(echo "$*" | tr -c 'a-z0-9\n' _)"
  mkdir -p "$dir"
  for t in "$@"; do
    echo "add_test(${t%%=*} /bin/sh -c \"exit ${t#*=}\")"
    echo "set_tests_properties(${t%%=*} PROPERTIES SKIP_RETURN_CODE 77)"
  done >"$dir/CTestTestfile.cmake"
  echo "$dir"
}

# Each case: the status wanted, a line that the output must hold, the
# strict mode's value ("-" for unset), and the script, which may use the
# test library ($lib), the user's build library ($build_lib) and a ctest
# project ($project_*).
lib="$source_dir/tests/lib/test-lib.sh"
build_lib="$source_dir/scripts/lib/build.sh"
project_passing=$(ctest_project passes=0)
project_failing=$(ctest_project passes=0 fails=1)
project_skipping=$(ctest_project passes=0 skips=77)
cases=$(cat <<'EOF_CASES'
77|skipped: no such thing|-|. "$lib"; skip_test "no such thing"
1|cannot run: no such thing (XRAMP_REQUIRE_ALL=1: a skip is a failure)|1|. "$lib"; skip_test "no such thing"
77|skipped: no such thing|true|. "$lib"; skip_test "no such thing"
77|skipped: no such thing|yes|. "$lib"; skip_test "no such thing"
77|skipped: no such thing|0|. "$lib"; skip_test "no such thing"
77|skipped: no such thing||. "$lib"; skip_test "no such thing"
77|skipped: needs xramp-no-such-command (Debian: no-package)|-|. "$lib"; require sh:dash xramp-no-such-command:no-package
1|cannot run: needs xramp-no-such-command (Debian: no-package)|1|. "$lib"; require xramp-no-such-command:no-package
0|ran|-|. "$lib"; require sh:dash; echo ran
0|skipped: the second: needs xramp-no-such-command (Debian: no-package)|-|. "$lib"; check_needs first sh:dash && echo one; check_needs "the second" xramp-no-such-command:no-package && echo two; finish_checks
77|skipped: every check lacked what it needs|-|. "$lib"; check_needs first xramp-no-such-command:no-package || true; finish_checks
1|cannot check first: needs xramp-no-such-command (Debian: no-package)|1|. "$lib"; check_needs first xramp-no-such-command:no-package || true; finish_checks
0|refused, as it must be: a false input|-|. "$lib"; expect_refusal "a false input" false
1|the check true passed a true input, which it must refuse|-|. "$lib"; expect_refusal "a true input" true; echo "went on"
1|failed: sh -c echo in-the-log; exit 3|-|. "$lib"; logged "$work/log" sh -c "echo in-the-log; exit 3" || exit 1; echo "went on"
0|in-the-log|-|. "$lib"; logged "$work/log" sh -c "echo in-the-log" && cat "$work/log"
0|100% tests passed, 0 tests failed out of 1|-|. "$build_lib"; run_suite "$project_passing"
1|failed: ctest in|-|. "$build_lib"; run_suite "$project_failing"; echo "went on"
0|skipped: skips|-|. "$build_lib"; run_suite "$project_skipping"
1|skipped tests, and XRAMP_REQUIRE_ALL=1 allows none|1|. "$build_lib"; run_suite "$project_skipping"; echo "went on"
3|=== a stage: FAILED with status 3|-|. "$build_lib"; stage "a stage" sh -c "exit 3"; echo "went on"
0|=== a stage:|-|. "$build_lib"; stage "a stage" true
EOF_CASES
)

# Runs "$@" with XRAMP_REQUIRE_ALL set to $1, or unset where $1 is "-".
with_strict() {
  value=$1
  shift
  if [ "$value" = - ]; then
    env -u XRAMP_REQUIRE_ALL "$@"
  else
    env XRAMP_REQUIRE_ALL="$value" "$@"
  fi
}

# $1: the cases. Each fails the check where its status or output is
# another; a status wanted of 1 also forbids the output "went on".
check_cases() {
  bad=0
  n=0
  while IFS='|' read -r want line strict script; do
    n=$((n + 1))
    out="$work/case-$n.out"
    status=0
    with_strict "$strict" env top="$source_dir" lib="$lib" build_lib="$build_lib" work="$work" \
      source_dir="$source_dir" project_passing="$project_passing" project_failing="$project_failing" \
      project_skipping="$project_skipping" sh -c "$script" >"$out" 2>&1 || status=$?
    if [ "$status" -ne "$want" ] || ! grep -qF -- "$line" "$out" || { [ "$want" -ne 0 ] && grep -qx 'went on' "$out"; }; then
      echo "case $n (XRAMP_REQUIRE_ALL=$strict): status $status, not $want, or no line \"$line\"; $script" >&2
      sed 's/^/  | /' "$out" >&2
      bad=1
    fi
  done <<EOF_RUN
$1
EOF_RUN
  [ "$n" -gt 0 ] || { echo "no cases read" >&2; return 1; }
  return $bad
}

check_cases "$cases"
echo "every verdict as it must be: $(echo "$cases" | grep -c .) cases"
expect_refusal "a case whose status is another" check_cases "0|skipped: no such thing|-|. \"\$lib\"; skip_test \"no such thing\""
expect_refusal "a case whose line is missing" check_cases "77|no such line|-|. \"\$lib\"; skip_test \"no such thing\""

# $1: ctest's listing of the tests, as JSON.
check_skip_codes() { cmake -DLISTING="$1" -P "$source_dir/tests/lib/skip-codes.cmake"; }
(cd "$build_dir" && ctest --show-only=json-v1) >"$work/listing.json"
check_skip_codes "$work/listing.json"
sed 's/"SKIP_RETURN_CODE"/"SKIP_CODE_GONE"/' "$work/listing.json" >"$work/no-skip-codes.json"
expect_refusal "a listing whose shell tests count 77 as a failure" check_skip_codes "$work/no-skip-codes.json"
echo '{ "tests": [] }' >"$work/no-tests.json"
expect_refusal "a listing without shell tests" check_skip_codes "$work/no-tests.json"

# $1: the value of XRAMP_REQUIRE_ALL, or "-" for none. Configures the
# source as if GoogleTest were not installed.
configure_without_gtest() {
  with_strict "$1" cmake -S "$source_dir" -B "$work/without-gtest" -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
}
configure_without_gtest - >"$work/without-gtest.log" 2>&1 || { cat "$work/without-gtest.log" >&2; exit 1; }
grep -q 'GoogleTest not found (Debian: libgtest-dev): the tests are off' "$work/without-gtest.log" ||
  { cat "$work/without-gtest.log" >&2; echo "configure did not say that the tests are off" >&2; exit 1; }
expect_refusal "a configure without GoogleTest in strict mode" configure_without_gtest 1
