#!/usr/bin/env bash
# Walks setup.exe through its pages with the end-to-end driver and saves a
# screenshot of every page and message box as PNG files.
#
#   scripts/screenshots.sh            every scenario (install, uninstall,
#                                     refusals, damaged and missing package);
#                                     pictures in <build>/screenshots/<scenario>/
#   scripts/screenshots.sh --walk     only the install walk; it keeps what it
#                                     installed and says where it is
#   scripts/screenshots.sh --docs     every scenario, then copies the chosen
#                                     pages to docs/screenshots/, and the
#                                     splash and welcome page at 200%
#   scripts/screenshots.sh --dpi N    (alone or with --walk) the screen at N
#                                     dots per inch: 96 for 100%, 120 for
#                                     125%, 144 for 150%, 192 for 200%;
#                                     without it, the prefix's own setting
#
# The build folder is build/windows (the preset's), or $VUR2_BUILD_DIR.
# Without a DISPLAY the run goes under Xvfb. The Wine prefix is the project's
# ($VUR2_WINEPREFIX when set); the install writes into its system folder,
# registry and Start menu.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
# shellcheck source=scripts/env.sh
source scripts/env.sh

mode=all
dpi=
while [ $# -gt 0 ]; do
  case "$1" in
    --walk) mode=walk ;;
    --docs) mode=docs ;;
    --dpi)
      dpi=${2:-}
      shift
      case "$dpi" in
        *[!0-9]*) dpi=bad ;;
        [0-9]*) [ "$dpi" -ge 96 ] && [ "$dpi" -le 480 ] || dpi=bad ;;
        *) dpi=bad ;;
      esac
      if [ "$dpi" = bad ]; then
        echo "screenshots.sh: --dpi takes dots per inch from 96 to 480" >&2
        exit 2
      fi
      ;;
    -h|--help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "screenshots.sh: unknown option '$1' (try --help)" >&2; exit 2 ;;
  esac
  shift
done
if [ -n "$dpi" ]; then
  if [ "$mode" = docs ]; then
    echo "screenshots.sh: --docs takes the README's pictures at 100% and 200% itself; no --dpi" >&2
    exit 2
  fi
  # The end-to-end driver sets the screen's dots per inch for the programs it
  # starts and puts the setting back at its end.
  export VUR2_E2E_DPI=$dpi
fi

BUILD=${VUR2_BUILD_DIR:-$ROOT/build/windows}
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake --preset windows -B "$BUILD" >/dev/null
fi
cmake --build "$BUILD" --target e2e_setup_test >/dev/null
TEST="$BUILD/tests/e2e/e2e_setup_test.exe"
SHOTS="$BUILD/screenshots"

filter='*'
if [ "$mode" = walk ]; then
  filter='InstallWalk.*'
  export VUR2_E2E_KEEP=1
else
  # Pictures of scenarios that no longer exist must not linger.
  rm -rf "$SHOTS"
fi

# A wineserver left from another X display would put the windows there: one
# is started afresh for the run and ended after it.
run='wineserver -k 2>/dev/null || true
rc=0
"$0" "$1" --gtest_filter="$2" || rc=$?
wineserver -k 2>/dev/null || true
exit $rc'

# Wine says this once per shortcut whose target lies on its Z: drive (the
# build tree, where the walk installs): noise, not a fault.
quiet() { grep -v --line-buffered 'FS volume label and serial are not available' >&2 || true; }

rc=0
if [ -n "${DISPLAY:-}" ]; then
  bash -c "$run" "$ROOT/scripts/wine-run" "$TEST" "$filter" 2> >(quiet) || rc=$?
else
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c "$run" "$ROOT/scripts/wine-run" "$TEST" "$filter" 2> >(quiet) \
    || rc=$?
fi

listed=$SHOTS
[ "$mode" = walk ] && listed=$SHOTS/install
echo
echo "Screenshots (PNG) at ${dpi:-96} dots per inch in $listed:"
find "$listed" -name '*.png' 2>/dev/null | sort | sed "s|^$listed/|  |"

# The chosen pictures are copied even when a check failed: they show the
# pages as they are.
if [ "$mode" = docs ]; then
  # A few pages for the README: the install walk and the failure ending.
  DOCS="$ROOT/docs/screenshots"
  mkdir -p "$DOCS"
  rm -f "$DOCS"/*.png
  pick() { # scenario, name part of the picture, file name in docs
    local found
    found=$(find "$SHOTS/$1" -name "[0-9][0-9]-$2.png" | sort | head -n 1)
    [ -n "$found" ] || { echo "screenshots.sh: no picture $1/*-$2.png" >&2; return 1; }
    cp "$found" "$DOCS/$3.png"
  }
  pick install splash 1-splash
  pick install welcome 2-welcome
  pick install action 3-action
  pick install licence 4-licence
  pick install destination 5-destination
  pick install ready 6-ready
  pick install copying-with-box 7-installed
  pick uninstall uninstall-confirmation 8-uninstall-confirmation
  pick damaged-vur2t copying-after-failure 9-install-failed
  # The same windows at 200%, from the scenario that runs them at every
  # setting.
  pick dpi-192 splash 200-splash
  pick dpi-192 welcome 200-welcome
  echo
  echo "Copied to $DOCS:"
  ls "$DOCS" | sed 's/^/  /'
fi
exit $rc
