#!/usr/bin/env bash
# Builds setup.exe and UnzDll.dll twice from one commit and compares them byte
# for byte, as the linker made them, before signing (a signature carries its
# own signing time; the build keeps the unsigned files in unsigned/).
#
#   scripts/check-reproducible.sh [COMMIT]    default HEAD
#
# Each build starts from a clean copy of the commit (git archive) in a folder
# of its own, with names of different lengths, in another time zone and
# minutes apart, with the compiler cache off so that each compiles
# everything itself. Both use the Windows preset's settings and the default
# secrets file. Prints each file's SHA-256 from each build; exits 0 when
# they are the same, 1 when they differ, 2 when a build fails. Takes as long
# as two full builds of setup.exe.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
# shellcheck source=scripts/env.sh
source scripts/env.sh

case "${1:-}" in
  -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
work=$(mktemp -d "${TMPDIR:-/tmp}/vur2-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

say() { printf '[reproducible] %s\n' "$*"; }

# build FOLDER TIMEZONE: the commit's files in FOLDER/src, built there.
build() {
  local folder=$1 zone=$2
  mkdir -p "$folder/src"
  git archive "$commit" | tar -x -C "$folder/src"
  say "building in $folder, started $(TZ=$zone date '+%Y-%m-%d %H:%M:%S %Z')"
  if ! (
    cd "$folder/src"
    export TZ=$zone CCACHE_DISABLE=1
    unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
    cmake --preset windows >"$folder/configure.log" 2>&1
    cmake --build --preset windows --target setup UnzDll >"$folder/build.log" 2>&1
  ); then
    say "the build in $folder failed:"
    tail -n 30 "$folder/configure.log" "$folder/build.log" >&2 || true
    exit 2
  fi
}

say "commit $commit"
first="$work/a"
second="$work/second-build-folder"
build "$first" UTC
sleep 2
build "$second" Pacific/Kiritimati

same=1
for name in setup.exe UnzDll.dll; do
  one="$first/src/build/windows/unsigned/$name"
  two="$second/src/build/windows/unsigned/$name"
  printf '%-11s %s  %s\n' "$name" "$(sha256sum <"$one" | cut -d' ' -f1)" "${first#"$work"/}"
  printf '%-11s %s  %s\n' "" "$(sha256sum <"$two" | cut -d' ' -f1)" "${second#"$work"/}"
  if cmp -s "$one" "$two"; then
    say "$name: identical, $(stat -c %s "$one") bytes"
  else
    say "$name: DIFFERENT ($(cmp "$one" "$two" 2>&1 | head -n 1); $(cmp -l "$one" "$two" 2>/dev/null | wc -l) bytes differ)"
    same=0
  fi
done
if [ "$same" = 1 ]; then
  say "two builds of $commit gave the same setup.exe and UnzDll.dll"
  exit 0
fi
say "the two builds differ"
exit 1
