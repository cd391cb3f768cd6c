# shellcheck shell=sh
# A work folder that goes however the script ends. Shared by the user's
# scripts and the shell tests. Sourced, not run.

# shellcheck disable=SC2317,SC2329 # called from the EXIT trap
cleanup_work() {
  for step in $on_cleanup; do
    $step
  done
  rm -rf "$work"
}

# Makes $1 the folder $work, empty, and removes it when the script ends,
# however it ends, after running whatever the variable on_cleanup names
# (the private Xorg's stop, say).
use_work_dir() {
  work=$1
  on_cleanup=${on_cleanup:-}
  rm -rf "$work"
  mkdir -p "$work"
  trap cleanup_work EXIT
  # dash runs the EXIT trap on exit, not when a signal ends it.
  trap 'exit 130' INT
  trap 'exit 143' TERM
}
