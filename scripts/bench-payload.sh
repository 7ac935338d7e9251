#!/usr/bin/env bash
# Throughput and memory of payload items: builds the benchmark natively in
# Release (build/bench-payload), then makes and installs items of 16 MB and
# of 256 MB. The peak resident memory stays the same for both sizes: items
# are streamed, never held in memory whole.
#
#   scripts/bench-payload.sh [WORK_FOLDER]   (default: a temporary folder)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/bench-payload"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVUR2_SANITIZE=OFF >/dev/null
cmake --build "$build" --target bench_payload >/dev/null

if [ $# -ge 1 ]; then
  work=$1
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/vur2-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
# Each size in a process of its own, so that each peak is that size's own.
for megabytes in 16 256; do
  "$build/tools/bench_payload/bench_payload" "$work" "$megabytes"
done
