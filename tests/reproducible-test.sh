#!/bin/sh
# Two builds of the same source, in folders with different names and at
# different times, with nothing set by the builder (no SOURCE_DATE_EPOCH),
# give byte-identical .deb files. diffoscope shows where they differ.
#   reproducible-test.sh WORK_DIR SOURCE_DIR CXX_COMPILER
# WORK_DIR is emptied first and removed at the end.
set -eu
source_dir=$2
compiler=$3
# shellcheck source=scripts/setup.sh
. "$(dirname "$0")/../scripts/setup.sh"
use_work_dir "$1"
unset SOURCE_DATE_EPOCH

for name in first-build the-second; do
  folder="$work/$name"
  # Apart in time by more than the second that the tar headers count.
  [ "$name" = first-build ] || sleep 1.1
  logged "$folder/configure.log" cmake -S "$source_dir" -B "$folder" -DXRAMP_TEST=OFF \
    -DCMAKE_CXX_COMPILER="$compiler" || exit 1
  logged "$folder/build.log" cmake --build "$folder" -j "$(nproc)" || exit 1
  (cd "$folder" && logged "$folder/cpack.log" cpack -G DEB -B "$folder/package") || exit 1
done

first=$(ls "$work"/first-build/package/xramp_*.deb)
second=$(ls "$work"/the-second/package/xramp_*.deb)
if ! cmp "$first" "$second" >&2; then
  if command -v diffoscope >/dev/null; then
    diffoscope "$first" "$second" >&2 || true
  fi
  echo "two builds of one source gave different packages" >&2
  exit 1
fi
echo "identical: $(sha256sum "$first" | cut -d' ' -f1)"
