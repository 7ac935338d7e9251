#!/usr/bin/env bash
# The whole test suite: sets up the machine when needed, checks that the C++
# files are formatted as .clang-format says, builds the native and
# the Windows trees, runs the native tests and a short fuzzing pass over the
# format code's seeds, checks that the two builds of the packaging tool read
# each other's output, then runs the Windows tests under Wine with a virtual X
# display for the ones that open windows.
#
#   scripts/test.sh                  the whole suite
#   scripts/test.sh --reproducible   then also scripts/check-reproducible.sh:
#                                    two more full builds of setup.exe and
#                                    UnzDll.dll, compared byte for byte
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
reproducible=0
case "${1:-}" in
  "") ;;
  --reproducible) reproducible=1 ;;
  *) echo "test.sh: unknown option '$1' (try --reproducible)" >&2; exit 2 ;;
esac
bash scripts/bootstrap.sh
source scripts/env.sh
bash scripts/check-format.sh
bash scripts/check-layers.sh

cmake --preset native >/dev/null
cmake --build --preset native
ctest --preset native
bash scripts/fuzz.sh --smoke

cmake --preset windows >/dev/null
cmake --build --preset windows

wineserver -k 2>/dev/null || true
bash tests/package/interop.sh build/native build/windows

rc=0
xvfb-run -a -s "-screen 0 1024x768x24" ctest --preset windows || rc=$?
wineserver -k 2>/dev/null || true
if [ "$reproducible" = 1 ]; then
  bash scripts/check-reproducible.sh || rc=$?
fi
exit $rc
