# shellcheck shell=sh disable=SC2154 # $top and $work come from the script that sources this
# A private headless Xorg with the dummy driver, for scripts/run (which
# builds no test code) and the shell tests. The C++ tests start theirs in
# tests/harness/x_servers.cc, tied to the test process itself. Sourced,
# not run; needs $top, the source folder, and tools/lib/work-dir.sh.

server_pid=""

# Starts Xorg with the dummy driver in the folder $1 and sets DISPLAY and
# server_pid; it is stopped when the work folder goes. Exits when it does
# not start.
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
  on_cleanup="${on_cleanup:-} stop_private_xorg"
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
