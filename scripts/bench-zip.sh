#!/usr/bin/env bash
# The ZIP stage of the install alone, natively and on one thread: builds
# bench_zip in Release (build/bench-payload) and times ZipReader::ReadEntry
# next to minizip's own reading of the same entry, in seconds per 256 MB.
#
#   scripts/bench-zip.sh [WORK_FOLDER]        an entry of 256 MB of random
#                                             bytes, deflated and encrypted,
#                                             made in WORK_FOLDER (default: a
#                                             temporary folder)
#   scripts/bench-zip.sh PACKAGE ENTRY PASSWORD   an entry of a package
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/bench-payload"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVUR2_SANITIZE=OFF >/dev/null
cmake --build "$build" --target bench_zip >/dev/null

if [ $# -eq 3 ]; then
  exec "$build/tools/bench_payload/bench_zip" "$@"
fi
if [ $# -eq 1 ]; then
  work=$1
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/vur2-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
"$build/tools/bench_payload/bench_zip" "$work"
