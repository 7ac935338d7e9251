#!/usr/bin/env bash
# Checks how the folders include each other and prints the graph:
#  - an include of a project header names its folder ("package/file_ops.h");
#  - the folders include each other one way: the graph has no cycle;
#  - the format code in package/ includes no other folder of the project;
#  - only the wizard's own folder and its tests include app/;
#  - the install, the uninstall and the archive component include no window
#    code: the class library's plain part (platform/), not its window part
#    (classlib/);
#  - outside the file layer, no code of the programs calls the system's file
#    and folder functions.
# Exits non-zero on the first rule broken, naming the file and the include.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Folders that export their headers, as code names them -> their path: what
# the vur2_export_headers calls of the CMake files export (cmake/Layers.cmake),
# the calling folder or the folder its call names.
declare -A exported=()
while IFS=: read -r cmake call; do
  dir=$(dirname "$cmake")
  folder=$(echo "$call" | sed -n 's#.*"\${CMAKE_CURRENT_SOURCE_DIR}/\([^"]*\)".*#\1#p')
  path=$dir${folder:+/$folder}
  exported[$(basename "$path")]=$path
done < <(git grep "vur2_export_headers(" -- '*CMakeLists.txt')

# The folder a file belongs to in the graph: its top folder, or tests/<area>,
# or <folder>/tests for the tests that a folder keeps beside its code.
node_of() {
  case "$1" in
    tests/*) echo "$1" | cut -d/ -f1-2 ;;
    */tests/*) echo "$1" | cut -d/ -f1-2 ;;
    *) echo "${1%%/*}" ;;
  esac
}

declare -A headers=()  # bare header name -> exported folder path, for the naming rule
for name in "${!exported[@]}"; do
  for h in $(git ls-files "${exported[$name]}/*.h"); do
    [ "$(dirname "$h")" = "${exported[$name]}" ] && headers[$(basename "$h")]=${exported[$name]}
  done
done

failed=0
fail() { echo "check-layers: $*" >&2; failed=1; }
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT

while IFS= read -r file; do
  from=$(node_of "$file")
  while IFS= read -r included; do
    case "$included" in
      */*)
        name=${included%%/*}
        [ -n "${exported[$name]+x}" ] || continue
        to=$(node_of "${exported[$name]}/x")
        ;;
      *)
        [ -n "${headers[$included]+x}" ] || continue
        fail "$file includes \"$included\" without its folder (\"$(basename "${headers[$included]}")/$included\")"
        continue
        ;;
    esac
    [ "$from" = "$to" ] && continue
    [ "$from" = package ] && fail "$file: the format code includes \"$included\" of another folder"
    case "$from" in app | tests/*) ;; *) [ "$to" = app ] && fail "$file includes \"$included\" of the wizard" ;; esac
    case "$from" in install | uninstall | archive)
      [ "$to" = classlib ] && fail "$file includes \"$included\", window code of the class library" ;;
    esac
    echo "$from $to" >>"$edges"
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files '*.cpp' '*.h')

# Files and folders are read and changed through the file layer alone
# (package/file_ops.*): no other code of the programs calls the system's file
# and folder functions. (The archive component's own CopyFileA is the
# component's operation, not the system's.)
file_calls='\b(CreateFile|DeleteFile|MoveFile|MoveFileEx|CopyFile|CopyFileEx|CreateDirectory|CreateDirectoryEx|RemoveDirectory|FindFirstFile|FindFirstFileEx|FindNextFile|GetFileAttributes|GetFileAttributesEx|SetFileAttributes|GetFinalPathNameByHandle)[AW]?[[:space:]]*\(|\b(GetFileSizeEx|GetFileTime|SetFileTime|ReadFile|WriteFile|SetFileInformationByHandle|GetFileInformationByHandle)[[:space:]]*\('
while IFS= read -r hit; do
  case "$hit" in
    archive/zip_builder.*:*CopyFileA\(const\ std::string*) continue ;;
  esac
  fail "${hit%%:*} calls the system's file functions outside the file layer: ${hit#*:}"
done < <(git ls-files 'app/*' 'classlib/*' 'install/*' 'uninstall/*' 'archive/*' 'engine/*' 'package/*' 'tools/*' |
  grep -E '\.(cpp|h)$' | grep -v '^package/file_ops\.' |
  xargs grep -nE "$file_calls" /dev/null | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' | sed 's/:[0-9]*:/:/')

echo "Folders and the folders they include:"
sort -u "$edges" | awk '{ to[$1] = to[$1] " " $2 } END { for (f in to) print "  " f " ->" to[f] }' | sort
# tsort names a loop on stderr and fails when the graph has one.
if ! loop=$(sort -u "$edges" | tsort 2>&1 >/dev/null); then
  fail "the folders include each other in a loop: $(echo "$loop" | grep -v 'input contains a loop' | sed 's/^tsort: //' | tr -s ' \n' ' ')"
fi
[ "$failed" = 0 ] && echo "check-layers: no loop, every include names its folder"
exit "$failed"
