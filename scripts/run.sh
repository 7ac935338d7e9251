#!/usr/bin/env bash
# The main job: sets up the machine when needed, builds setup.exe with the
# sample product's install package, stages the demo install folder
# (setup.exe + cvpinst.ilb + UnzDll.dll) and starts the wizard from it.
# With a display the wizard opens there. Without one it runs under Xvfb: the
# end-to-end driver walks the install, saves a screenshot of every page and
# says where the screenshots and the installed files are.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
bash scripts/bootstrap.sh
source scripts/env.sh

cmake --preset windows >/dev/null
cmake --build --preset windows

DEMO="$ROOT/build/windows/demo"
echo "Demo install folder: $DEMO"
if [ -n "${DISPLAY:-}" ]; then
  cd "$DEMO"
  exec "$VUR2_WINE" setup.exe
fi

echo "No display: walking the install under Xvfb with the end-to-end driver."
exec bash scripts/screenshots.sh --walk
