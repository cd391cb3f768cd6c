# shellcheck shell=sh disable=SC2154 # $top comes from the script that sources this
# For the user's and CI's scripts: configures and builds, runs the suite
# and reports it, and probes the toolchain. Sourced, not run; needs $top,
# the source folder.

# shellcheck source=tools/lib/logged.sh
. "$top/tools/lib/logged.sh"

# Runs "$@" as the CI stage named $1, between lines that name it and give
# its time; a stage that fails ends the run with its status.
stage() {
  name=$1
  shift
  started=$(date +%s)
  echo "=== $name" >&2
  status=0
  "$@" || status=$?
  if [ $status -ne 0 ]; then
    echo "=== $name: FAILED with status $status after $(($(date +%s) - started)) s" >&2
    exit $status
  fi
  echo "=== $name: $(($(date +%s) - started)) s" >&2
}

# Configures and builds into $1 with the remaining arguments as cmake
# options; the output goes to configure.log and build.log in $1.
build() {
  build_dir=$1
  shift
  logged "$build_dir/configure.log" cmake -S "$top" -B "$build_dir" "$@" || exit 1
  logged "$build_dir/build.log" cmake --build "$build_dir" -j "$(nproc)" || exit 1
}

# Runs ctest in the build folder $1 and prints its summary and every test
# that was skipped with the whole reason it gave; on failure, the output
# of each failing test and the summary. "$2", when given, are further
# ctest options.
run_suite() {
  suite_dir=$1
  shift
  suite_status=0
  (cd "$suite_dir" && ctest --output-junit ctest.xml -j "$(nproc)" "$@") >"$suite_dir/ctest.log" 2>&1 || suite_status=$?
  # ctest --output-on-failure shows a failing test's output, but of a
  # skipped test it shows the name alone, never the reason. The junit file
  # holds every test's output: a skipped GoogleTest test gives its reason
  # after the line "...: Skipped", a shell test in all it printed.
  awk '/<testcase / { name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
         status = $0; sub(/.*status="/, "", status); sub(/".*/, "", status); out = ""; reason = ""; in_out = 0; in_reason = 0 }
       /<system-out>/ { in_out = 1; sub(/.*<system-out>/, "") }
       in_out && /<\/system-out>/ { sub(/<\/system-out>.*/, ""); last = 1 }
       in_out {
         line = $0
         gsub(/&quot;/, "\"", line); gsub(/&apos;/, "\047", line); gsub(/&lt;/, "<", line); gsub(/&gt;/, ">", line)
         gsub(/&amp;/, "\\&", line)
         if (!(last && line == "")) out = out "  " line "\n"
         if (line ~ /^\[  SKIPPED \]/) in_reason = 0
         if (in_reason) reason = reason "  " line "\n"
         if (line ~ /: Skipped$/) in_reason = 1
         if (last) { in_out = 0; last = 0 }
       }
       /<\/testcase>/ && status == "notrun" { printf "skipped: %s:\n%s", name, (reason != "" ? reason : out) }
       /<\/testcase>/ && status == "fail" { printf "FAILED: %s:\n%s", name, out }' "$suite_dir/ctest.xml" >&2
  grep -E 'tests passed|Total Test time' "$suite_dir/ctest.log" >&2
  # In strict mode a test fails where it would skip; a test that ctest
  # counts as skipped all the same (one whose output holds GoogleTest's
  # skip marker) fails the suite here.
  if [ "${XRAMP_REQUIRE_ALL:-}" = 1 ] && grep -q '^The following tests did not run:' "$suite_dir/ctest.log"; then
    sed -n '/^The following tests did not run:/,/^$/p' "$suite_dir/ctest.log" >&2
    echo "failed: ctest in $suite_dir skipped tests, and XRAMP_REQUIRE_ALL=1 allows none" >&2
    exit 1
  fi
  if [ $suite_status -ne 0 ]; then
    sed -n '/^The following tests FAILED:/,$p' "$suite_dir/ctest.log" >&2
    echo "failed: ctest in $suite_dir (log: $suite_dir/ctest.log)" >&2
    exit 1
  fi
}

# Whether the compiler $1 links the program $3 with the flags "$2": some
# toolchains lack a sanitizer's runtime for some architectures (g++ 12's
# AddressSanitizer on s390x, for one).
links_with() {
  probe_dir=$(mktemp -d "${TMPDIR:-/tmp}/xramp-probe.XXXXXX")
  echo "$3" >"$probe_dir/probe.cc"
  probe_status=0
  # shellcheck disable=SC2086 # the flags are words
  "$1" $2 "$probe_dir/probe.cc" -o "$probe_dir/probe" >/dev/null 2>&1 || probe_status=$?
  rm -rf "$probe_dir"
  return $probe_status
}
sanitizers_link() { links_with c++ "-fsanitize=address,undefined" 'int main() {}'; }
fuzzer_links() {
  links_with clang++ "-fsanitize=fuzzer,address,undefined" \
    'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }'
}
