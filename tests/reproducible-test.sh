#!/bin/sh
# Two builds of the same source, from source folders and into build
# folders of different names, at different times and under the umasks
# 022 and 0002, with nothing set by the builder, give byte-identical .deb
# files; diffoscope shows where they differ. A SOURCE_DATE_EPOCH that the
# builder sets wins over the changelog's date, and the identity check
# refuses two packages that differ only in it.
#   reproducible-test.sh WORK_DIR SOURCE_DIR CXX_COMPILER JOBS
# The builds run JOBS jobs at once (the processors that ctest reserves
# for the test), or fewer when DEB_BUILD_OPTIONS says parallel=N.
# WORK_DIR is emptied first and removed at the end.
set -eu
source_dir=$2
compiler=$3
jobs=$4
for option in ${DEB_BUILD_OPTIONS:-}; do
  case $option in
  parallel=*) [ "${option#parallel=}" -ge "$jobs" ] || jobs=${option#parallel=} ;;
  esac
done
# shellcheck source=tests/lib/test-lib.sh
. "$(dirname "$0")/lib/test-lib.sh"
require dpkg-shlibdeps:dpkg-dev file:file
use_work_dir "$1"
unset SOURCE_DATE_EPOCH

# $1: a name; $2: the umask. The source is copied to a folder of that
# name first. Prints the path of the .deb.
build_package() {
  source="$work/$1-source"
  folder="$work/$1"
  mkdir -p "$source"
  for part in CMakeLists.txt cmake src tools man packaging; do
    cp -R "$source_dir/$part" "$source/"
  done
  (
    umask "$2"
    logged "$folder/configure.log" cmake -S "$source" -B "$folder" -DXRAMP_TEST=OFF \
      -DCMAKE_CXX_COMPILER="$compiler" || exit 1
    logged "$folder/build.log" cmake --build "$folder" -j "$jobs" || exit 1
    cd "$folder" && logged "$folder/cpack.log" cpack -G DEB -B "$folder/package"
  ) >&2 || exit 1
  # The build ran under the umask asked for: its files show it.
  built_mode=$(stat -c %a "$folder/CMakeCache.txt")
  [ "$built_mode" = "$(printf '%o' $((0666 & ~$2)))" ] ||
    { echo "the build in $folder ran under another umask (files $built_mode)" >&2; exit 1; }
  ls "$folder"/package/xramp_*.deb
}

check_identical() {
  if ! cmp "$1" "$2" >&2; then
    if command -v diffoscope >/dev/null; then
      diffoscope "$1" "$2" >&2 || true
    fi
    echo "two builds of one source gave different packages" >&2
    return 1
  fi
}

# tar's listing of the archive on standard input, its times in UTC and
# its words in English whatever the builder's time zone and locale.
utc_listing() { TZ=UTC0 LC_ALL=C tar -tv --full-time; }

echo "each build runs $jobs job$([ "$jobs" -eq 1 ] || echo s) at once"
first=$(build_package first-build 022)
# Apart in time by more than the second that the tar headers count.
sleep 1.1
second=$(build_package the-second 0002)
check_identical "$first" "$second"
echo "identical: $(sha256sum "$first" | cut -d' ' -f1)"

# The builder's own date wins: every time stamp in the package is that.
epoch=1700000000
dated=$(
  export SOURCE_DATE_EPOCH=$epoch
  build_package dated 022
)
stamps=$(dpkg-deb --fsys-tarfile "$dated" | utc_listing | awk '{ print $4 "T" $5 }' | sort -u)
[ "$stamps" = "$(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%S)" ] ||
  { echo "SOURCE_DATE_EPOCH=$epoch did not set every time stamp: $stamps" >&2; exit 1; }
expect_refusal "two packages of different dates" check_identical "$first" "$dated"
