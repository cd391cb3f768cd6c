# shellcheck shell=sh
# For the user's and CI's scripts: installs the Debian packages that are
# missing. Sourced, not run.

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
