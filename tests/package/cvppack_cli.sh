#!/usr/bin/env bash
# The packaging tool's command line: bad input gets a clear message and an
# exit code, and loses nothing (an older package stays as it was).
#
#   tests/package/cvppack_cli.sh CVPPACK
set -u
tool=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/vur2-cvppack.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

umask 077
cat >secrets.txt <<'TXT'
# settings of this test
text_passphrase=Cl#4pW9
archive_password=cli-archive
item_passphrase=cli-items
item_failure_message=item failed
completion_message=done
install_failure_message=install failed
TXT
sed 's/^item_passphrase=.*/item_passphrase=other-items/' secrets.txt >other-items.txt
grep -v '^archive_password=' secrets.txt >no-archive-password.txt
printf 'Cl#4pW9\r\n' >passphrase.txt
printf 'wrong\n' >wrong-passphrase.txt
mkdir product
printf 'player' >product/vur2t.exe
printf 'help' >product/vur2.hlp
printf 'vur2t 0 vur2t.exe\nvur2_hlp 0 vur2.hlp\n' >items.txt

passed=0
failed=0
# expect NAME EXIT-CODE TEXT-IN-OUTPUT -- COMMAND...
expect() {
  local name=$1 code=$2 text=$3
  shift 4
  "$@" >out.txt 2>&1
  local got=$?
  if [ "$got" -eq "$code" ] && { [ -z "$text" ] || grep -qF -- "$text" out.txt; }; then
    passed=$((passed + 1))
  else
    echo "FAILED - $name: exit $got (expected $code), output:"
    sed 's/^/    /' out.txt
    failed=$((failed + 1))
  fi
}
same() {  # NAME FILE1 FILE2
  if cmp -s "$2" "$3"; then passed=$((passed + 1)); else echo "FAILED - $1"; failed=$((failed + 1)); fi
}

expect "no command" 2 "usage:" -- "$tool"
expect "unknown command" 2 "unknown command pack" -- "$tool" pack
expect "unknown option" 2 "unknown option --password" -- "$tool" hide --password x
expect "missing option" 2 "option --out is missing" -- "$tool" texts --secrets secrets.txt
expect "missing secrets file" 2 "cannot open nothing.txt" -- "$tool" texts --secrets nothing.txt --out h.h
expect "secret missing" 2 "no value for archive_password" -- \
  "$tool" texts --secrets no-archive-password.txt --out h.h
[ -e h.h ] && { echo "FAILED - a header was written from incomplete settings"; failed=$((failed + 1)); }

# Hiding reads the passphrase's first line without its line end.
printf 'secret text' >text.txt
expect "hide" 0 "" -- "$tool" hide --passphrase-file passphrase.txt --in text.txt
cp out.txt hidden.txt
expect "reveal" 0 "secret text" -- "$tool" reveal --passphrase-file passphrase.txt --in hidden.txt
expect "reveal from standard input" 0 "secret text" -- \
  sh -c "\"$tool\" reveal --passphrase-file passphrase.txt <hidden.txt"
expect "reveal under a wrong passphrase" 1 "does not decipher" -- \
  "$tool" reveal --passphrase-file wrong-passphrase.txt --in hidden.txt

expect "header of hidden texts" 0 "" -- "$tool" texts --secrets secrets.txt --out hidden_texts.h
expect "header holds the text passphrase" 0 'kTextPassphrase[] = "Cl#4pW9";' -- cat hidden_texts.h
grep -o 'kCompletionMessage\[\] = "[0-9A-F]*"' hidden_texts.h | cut -d'"' -f2 >completion.txt
expect "header's texts reveal" 0 "done" -- "$tool" reveal --passphrase-file passphrase.txt --in completion.txt
# The same settings make the same header, byte for byte; other settings
# another.
expect "header made again" 0 "" -- "$tool" texts --secrets secrets.txt --out hidden_texts_again.h
same "header made again is the same" hidden_texts.h hidden_texts_again.h
expect "header of other settings" 0 "" -- "$tool" texts --secrets other-items.txt --out hidden_texts_other.h
if cmp -s hidden_texts.h hidden_texts_other.h; then
  echo "FAILED - header of other settings is the same"
  failed=$((failed + 1))
else
  passed=$((passed + 1))
fi

expect "build" 0 "2 items" -- \
  "$tool" build --secrets secrets.txt --items items.txt --product product --out cvpinst.ilb
cp cvpinst.ilb good.ilb
expect "verify" 0 "2 items ok, 0 failed" -- "$tool" verify --secrets secrets.txt --package cvpinst.ilb
expect "verify under another item passphrase" 1 "FAILED vur2t.cry: does not decipher" -- \
  "$tool" verify --secrets other-items.txt --package cvpinst.ilb
[ -e cvpinst.ilb.verify ] && { echo "FAILED - verify left its scratch folder"; failed=$((failed + 1)); }

# Bad item lists: each is refused with its line, and the package stays.
bad_items() {  # NAME LINE TEXT
  printf 'vur2t 0 vur2t.exe\n%s\n' "$2" >bad-items.txt
  expect "$1" 2 "$3" -- \
    "$tool" build --secrets secrets.txt --items bad-items.txt --product product --out cvpinst.ilb
  same "$1 leaves the package as it was" cvpinst.ilb good.ilb
}
bad_items "missing source" "readme 0 readme.txt" "bad-items.txt:2: no file product/readme.txt"
bad_items "kind out of range" "vur2_hlp 256 vur2.hlp" "location kind \"256\" is not a number"
bad_items "kind not a number" "vur2_hlp x vur2.hlp" "location kind \"x\" is not a number"
bad_items "no source" "vur2_hlp 0" "expected <item> <location-kind> <source-path>"
bad_items "item with a folder" "a/b 0 vur2.hlp" "\"a/b\" cannot name an entry"
bad_items "item listed twice" "VUR2T 0 vur2.hlp" "item \"VUR2T\" is listed twice"
printf '# nothing\n\n' >empty-items.txt
expect "no items" 2 "lists no items" -- \
  "$tool" build --secrets secrets.txt --items empty-items.txt --product product --out cvpinst.ilb
same "no items leaves the package as it was" cvpinst.ilb good.ilb
ls ./*.part ./*.entry >/dev/null 2>&1 && { echo "FAILED - working files left behind"; failed=$((failed + 1)); }

echo "cvppack: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
