#!/usr/bin/env bash
# Throughput and memory of payload items: builds the benchmark natively in
# Release (build/bench-payload), then makes and installs items of 16 MB and
# of 256 MB. The peak resident memory stays the same for both sizes: items
# are streamed, never held in memory whole.
#
#   scripts/bench-payload.sh [WORK_FOLDER]   (default: a temporary folder)
set -euo pipefail
# shellcheck source=scripts/bench-native.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench-native.sh"

bench_native_build bench_payload
bench_work_folder "$@"
# Each size in a process of its own, so that each peak is that size's own.
for megabytes in 16 256; do
  "$bench_native/tools/bench_payload/bench_payload" "$work" "$megabytes"
done
