# shellcheck shell=sh
# Shared by scripts/run and scripts/test: installs the Debian packages that
# are missing, then configures and builds. Sourced, not run.

set -eu

top=$(cd "$(dirname "$0")/.." && pwd)

apt_lock_seconds=600

# apt-get update, retried while another apt holds the lists lock (which
# DPkg::Lock::Timeout does not cover), recognised by apt's English text,
# hence LC_ALL=C. $1 is the sudo prefix, if any.
apt_update_waiting() {
  waited=0
  until $1 env LC_ALL=C apt-get -qq -o DPkg::Lock::Timeout=$apt_lock_seconds update 2>"$apt_log.update"; do
    if ! grep -q 'Could not get lock' "$apt_log.update" || [ $waited -ge $apt_lock_seconds ]; then
      cat "$apt_log.update"
      rm -f "$apt_log.update"
      return 1
    fi
    sleep 5
    waited=$((waited + 5))
  done
  rm -f "$apt_log.update"
}

# For a user who cannot install: the one line to run as root, then stop.
# $1: the packages, each after a blank.
stop_with_root_install_line() {
  echo "missing Debian packages; as root, run:" >&2
  echo "  apt-get install --no-install-recommends$1" >&2
  echo "then run $0 again" >&2
  exit 1
}

# Installs every package in "$@" that is not installed yet, showing apt's
# own summary (what, how much) and a line for each step as it goes.
install_packages() {
  missing=""
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing="$missing $package"
  done
  [ -z "$missing" ] && return 0
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || stop_with_root_install_line "$missing"
    # sudo asks for the password here if it needs one; a user that it
    # refuses sees its refusal, then the line to run as root.
    sudo -v || stop_with_root_install_line "$missing"
    sudo=sudo
  fi
  echo "installing:$missing" >&2
  apt_log=$(mktemp "${TMPDIR:-/tmp}/xramp-apt.XXXXXX")
  # On a freshly booted machine apt-daily or unattended-upgrades may hold
  # the locks for a while: wait for them rather than fail.
  wait_lock="-o DPkg::Lock::Timeout=$apt_lock_seconds"
  echo "updating the package lists" >&2
  apt_update_waiting "$sudo" >"$apt_log" 2>&1 || { cat "$apt_log" >&2; rm -f "$apt_log"; exit 1; }
  rm -f "$apt_log"
  # shellcheck disable=SC2086
  $sudo env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get $wait_lock install -y -q -o Dpkg::Use-Pty=0 \
    --no-install-recommends $missing >&2 || exit 1
}

# What building xramp needs, and the Xorg that scripts/run starts without
# a display; the test suite needs more (scripts/test).
# shellcheck disable=SC2034 # used by the scripts that source this file
build_packages="cmake make g++ libx11-dev libxext-dev libxxf86vm-dev"
# shellcheck disable=SC2034
xorg_packages="xserver-xorg-core xserver-xorg-video-dummy"

# For the shell tests: ends the test as skipped for the reason "$*"
# (status 77, which ctest counts as a skip), or as failed in the project's
# strict mode (XRAMP_REQUIRE_ALL=1), where nothing may be skipped.
skip_test() {
  if [ "${XRAMP_REQUIRE_ALL:-}" = 1 ]; then
    echo "cannot run: $* (XRAMP_REQUIRE_ALL=1: a skip is a failure)" >&2
    exit 1
  fi
  echo "skipped: $*" >&2
  exit 77
}

# Skips the test unless every command named "command:package" in "$@" is
# there.
require_commands() {
  for needed in "$@"; do
    command -v "${needed%%:*}" >/dev/null 2>&1 || skip_test "needs ${needed%%:*} (Debian: ${needed#*:})"
  done
}

# Skips the test unless Xorg and its dummy video driver are installed.
require_xorg_dummy() {
  require_commands Xorg:xserver-xorg-core
  for modules in /usr/lib/xorg/modules /usr/lib/*/xorg/modules; do
    [ -f "$modules/drivers/dummy_drv.so" ] && return 0
  done
  skip_test "needs Xorg's dummy driver (Debian: xserver-xorg-video-dummy)"
}

# For the shell tests' negative controls: runs "$@" (a check, in a
# subshell so that its exit ends only it) on an input that it must refuse,
# and fails the test when the check passes. $1 says what the input is.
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

# Runs "$@" with its output in the file $1, which is shown in full when
# the command fails; the caller then stops.
logged() {
  log_file=$1
  shift
  mkdir -p "$(dirname "$log_file")"
  if ! "$@" >"$log_file" 2>&1; then
    cat "$log_file" >&2
    echo "failed: $* (log: $log_file)" >&2
    return 1
  fi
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
  # Each test's output is in the junit file; a skipped GoogleTest test
  # gives its reason after the line "...: Skipped", a shell test in all
  # it printed.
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

# Starts Xorg with the dummy driver in the folder $1 and sets DISPLAY and
# server_pid; stop_private_xorg stops it. Exits when it does not start.
start_private_xorg() {
  xorg_work=$1
  mkdir -p "$xorg_work/xorg.conf.d"
  cp "$top/tests/xorg-dummy.conf" "$xorg_work/xorg.conf"
  : >"$xorg_work/display"
  # setpriv: the kernel stops Xorg when this shell ends, even by SIGKILL,
  # for Xorg with -noreset never ends by itself. -nolisten unix leaves only
  # the abstract socket, which goes with the process: an Xorg killed with
  # SIGKILL (a ctest timeout kills the whole tree) leaves nothing in /tmp.
  setpriv --pdeathsig TERM Xorg -config "$xorg_work/xorg.conf" -configdir "$xorg_work/xorg.conf.d" \
    -logfile "$xorg_work/Xorg.log" -noreset -nolisten tcp -nolisten unix -displayfd 3 3>"$xorg_work/display" >"$xorg_work/Xorg.stderr" 2>&1 &
  server_pid=$!
  tries=0
  while [ ! -s "$xorg_work/display" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 150 ] || ! kill -0 "$server_pid" 2>/dev/null; then
      echo "Xorg did not start; its output:" >&2
      cat "$xorg_work/Xorg.stderr" >&2
      exit 1
    fi
    sleep 0.1
  done
  DISPLAY=:$(head -n 1 "$xorg_work/display")
  export DISPLAY
}

# Makes $1 the folder $work, empty, and removes it when the script ends,
# however it ends, stopping the private Xorg first if one was started.
use_work_dir() {
  work=$1
  server_pid=""
  rm -rf "$work"
  mkdir -p "$work"
  trap 'stop_private_xorg; rm -rf "$work"' EXIT
  # dash runs the EXIT trap on exit, not when a signal ends it.
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# Starts the private Xorg in a temporary folder $work named after $1.
start_private_xorg_in_temp() {
  use_work_dir "$(mktemp -d "${TMPDIR:-/tmp}/xramp-$1.XXXXXX")"
  start_private_xorg "$work"
}

stop_private_xorg() {
  if [ -n "${server_pid:-}" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
