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
# shellcheck source=scripts/bench-native.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench-native.sh"

bench_native_build bench_zip
bench_zip=$bench_native/tools/bench_payload/bench_zip
if [ $# -eq 3 ]; then
  exec "$bench_zip" "$@"
fi
bench_work_folder "$@"
"$bench_zip" "$work"
