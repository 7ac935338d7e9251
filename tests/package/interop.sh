#!/usr/bin/env bash
# Hidden texts and install packages made by one build of cvppack must read
# in the other: the native tool and the Windows tool (under Wine) exchange a
# hidden text and a package in both directions, and make the same header of
# hidden texts from the same settings.
#
#   tests/package/interop.sh NATIVE_BUILD_DIR WINDOWS_BUILD_DIR
#
# Prints one line per check and a closing line "interop: N passed, M failed";
# exits non-zero when a check fails.
set -u
if [ $# -ne 2 ]; then
  echo "usage: $0 NATIVE_BUILD_DIR WINDOWS_BUILD_DIR" >&2
  exit 2
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
native_tool=$(cd "$1" && pwd)/tools/cvppack/cvppack
windows_tool=$(cd "$2" && pwd)/tools/cvppack/cvppack.exe
for tool in "$native_tool" "$windows_tool"; do
  if [ ! -f "$tool" ]; then
    echo "interop: $tool is missing; build the target cvppack in both trees" >&2
    exit 2
  fi
done

native() { "$native_tool" "$@"; }
windows() { "$root/scripts/wine-run" "$windows_tool" "$@"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vur2-interop.XXXXXX")
trap 'rm -rf "$work"' EXIT
log="$work/log"

# Settings of this check only; the build's own secrets are not used.
umask 077
cat >"$work/secrets.txt" <<'TXT'
text_passphrase=Ip#7xQ2
archive_password=interop-archive-5Rv
item_passphrase=interop-items-Z8m
item_failure_message=item failed
completion_message=done
install_failure_message=install failed
TXT
printf 'Ip#7xQ2\n' >"$work/passphrase.txt"
printf 'Cantavia Player II PRO \351\350 with bytes of the ANSI code page' >"$work/text.txt"

mkdir "$work/product" "$work/product/docs"
head -c 1500000 /dev/urandom >"$work/product/vur2t.exe"
: >"$work/product/empty.txt"
printf 'release notes\r\nline two\r\n' >"$work/product/docs/release notes.txt"
cat >"$work/items.txt" <<'TXT'
# item  location-kind  source
vur2t    0  vur2t.exe
empty    4  empty.txt
release  3  docs/release notes.txt
TXT

passed=0
failed=0
check() {  # name, then the command; the command's output goes to the log
  local name=$1
  shift
  if "$@" >"$log" 2>&1; then
    echo "ok - $name"
    passed=$((passed + 1))
  else
    echo "FAILED - $name"
    sed 's/^/    /' "$log"
    failed=$((failed + 1))
  fi
}

hide_and_reveal() {  # maker revealer
  local hex="$work/hidden-$1.txt" out="$work/revealed-$1.txt"
  "$1" hide --passphrase-file "$work/passphrase.txt" --in "$work/text.txt" >"$hex" &&
    grep -Eq '^[0-9A-F]{96,}$' "$hex" &&
    "$2" reveal --passphrase-file "$work/passphrase.txt" --in "$hex" >"$out" &&
    cmp "$work/text.txt" "$out"
}

build_and_verify() {  # builder checker
  local package="$work/package-$1.ilb"
  "$1" build --secrets "$work/secrets.txt" --items "$work/items.txt" --product "$work/product" \
    --out "$package" &&
    unzip -tqP interop-archive-5Rv "$package" &&
    "$2" verify --secrets "$work/secrets.txt" --package "$package" | tee "$work/verify-$1.txt" &&
    [ "$(grep -c '^ok ' "$work/verify-$1.txt")" -eq 3 ]
}

# The build's header of hidden texts comes out the same from either tool:
# a build on another system makes the same program.
same_texts_header() {
  native texts --secrets "$work/secrets.txt" --out "$work/texts-native.h" &&
    windows texts --secrets "$work/secrets.txt" --out "$work/texts-windows.h" &&
    cmp "$work/texts-native.h" "$work/texts-windows.h"
}

check "hidden text made natively reveals under Windows" hide_and_reveal native windows
check "hidden text made under Windows reveals natively" hide_and_reveal windows native
check "package built natively verifies under Windows" build_and_verify native windows
check "package built under Windows verifies natively" build_and_verify windows native
check "header of hidden texts the same from both tools" same_texts_header

echo "interop: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
