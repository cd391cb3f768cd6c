# shellcheck shell=sh
# Shared by the user's scripts (scripts/lib/build.sh) and the shell tests
# (tests/lib/test-lib.sh). Sourced, not run.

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
