# Shared by scripts/run and scripts/test: installs the Debian packages that
# are missing, then configures and builds. Sourced, not run.

set -eu

top=$(cd "$(dirname "$0")/.." && pwd)

# Installs every package in "$@" that is not installed yet.
install_packages() {
  missing=""
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing="$missing $package"
  done
  [ -z "$missing" ] && return 0
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "installing:$missing" >&2
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >&2
}

build_packages="cmake make g++ libx11-dev libxxf86vm-dev libgtest-dev"
server_packages="xserver-xorg-core xserver-xorg-video-dummy xvfb"

# Configures and builds into $1 with the remaining arguments as cmake options.
build() {
  build_dir=$1
  shift
  cmake -S "$top" -B "$build_dir" "$@" >&2
  cmake --build "$build_dir" -j "$(nproc)" >&2
}
