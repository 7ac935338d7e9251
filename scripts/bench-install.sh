#!/usr/bin/env bash
# Install speed of the real program. Makes a package whose item back05 carries
# SIZE_MB of random bytes (default 256) with the packaging tool, then in each
# round:
#   - the floor: the cipher library's own class deciphers that item, file to
#     file, natively, on one thread (build/bench-payload/.../bench_floor);
#   - the install: the shipped setup.exe under Wine, worked through its wizard
#     by the end-to-end driver, timed from the "Install" click to the
#     completion box, with the peak working set of setup.exe on the ready
#     page and at the end, and the longest time its window took to answer a
#     message (asked every 10 ms from the driver's process).
# Prints each round and the medians; the ratio is taken per round.
#
#   scripts/bench-install.sh [ROUNDS]   (default 5; VUR2_BENCH_MB=SIZE_MB)
#
# Expects a machine that scripts/bootstrap.sh has set up and builds what it
# needs. Runs under Xvfb when no display is set. Figures taken while other
# programs use the processors are not comparable.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/env.sh
source "$root/scripts/env.sh"

rounds=${1:-5}
size_mb=${VUR2_BENCH_MB:-256}
case $rounds in ''|*[!0-9]*|0) echo "usage: scripts/bench-install.sh [ROUNDS]" >&2; exit 2 ;; esac

if [ -z "${DISPLAY:-}" ]; then
  # One display for every round: the prefix's desktop lives on it.
  wineserver -k 2>/dev/null || true
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

native=$root/build/bench-payload
windows=$root/build/windows
# Runs a build step, showing its output only when it fails.
quietly() {
  local output
  output=$("$@" 2>&1) || { printf '%s\n' "$output" >&2; return 1; }
}
echo "building..." >&2
quietly cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVUR2_SANITIZE=OFF
quietly cmake --build "$native" --target bench_floor cvppack
[ -f "$windows/build.ninja" ] || (cd "$root" && quietly cmake --preset windows)
quietly cmake --build "$windows" --target demo e2e_bench_install
floor_tool=$native/tools/bench_payload/bench_floor
secrets=$windows/package-secrets.txt

# Everything the rounds use lies in the prefix's drive C:, which is where a
# user's download and install folders would be.
drive_c=$WINEPREFIX/drive_c
work=$drive_c/vur2-bench
win_work='C:\vur2-bench'
cleanup() {
  rm -rf "$work"
  wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
rm -rf "$work"
mkdir -p "$work/product" "$work/setup" "$work/floor"

echo "making a package with a ${size_mb} MB item back05..." >&2
cp "$windows"/product/files/* "$work/product/"
head -c "$((size_mb * 1024 * 1024))" /dev/urandom >"$work/product/back05.avi"
"$native/tools/cvppack/cvppack" build --secrets "$secrets" --items "$root/product/items.txt" \
  --product "$work/product" --out "$work/setup/cvpinst.ilb" >/dev/null
cp "$windows/demo/setup.exe" "$windows/demo/UnzDll.dll" "$work/setup/"
"$floor_tool" extract "$work/setup/cvpinst.ilb" "$secrets" back05 "$work/floor"
rm -f "$work/product/back05.avi"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p"; }

installs=() floors=() ratios=() readies=() ends=() growths=() answers=()
wineserver -p120 >/dev/null 2>&1 </dev/null || true
for round in $(seq 1 "$rounds"); do
  floor=$("$floor_tool" time "$work/floor/back05.cry" "$secrets" "$work/floor/back05.out" | field seconds)
  rm -f "$work/floor/back05.out"

  rm -rf "$work/dest"
  line=$(bash "$root/scripts/wine-run" "$windows/tests/e2e/e2e_bench_install.exe" \
    "$win_work\\setup\\" "$win_work\\dest")
  installed=$(stat -c %s "$work/dest/back05.avi" 2>/dev/null || echo 0)
  if [ "$installed" != "$((size_mb * 1024 * 1024))" ]; then
    echo "round $round: the install did not complete: $line" >&2
    exit 1
  fi
  rm -rf "$work/dest"

  install=$(field install_s <<<"$line")
  ready=$(field ready_peak_kib <<<"$line")
  end=$(field end_peak_kib <<<"$line")
  answer=$(field longest_answer_ms <<<"$line")
  answer_at=$(field longest_answer_at_s <<<"$line")
  answer_step=$(field longest_answer_step <<<"$line")
  ratio=$(awk -v a="$install" -v b="$floor" 'BEGIN { printf "%.3f", a / b }')
  installs+=("$install") floors+=("$floor") ratios+=("$ratio") readies+=("$ready") ends+=("$end")
  growths+=("$((end - ready))") answers+=("$answer")
  printf 'round %d: install %6.2f s  floor %6.2f s  ratio %.2f  peak working set %6.1f MB ready, %6.1f MB end  longest answer %5.0f ms (at %.1f s, step %d of 16)\n' \
    "$round" "$install" "$floor" "$ratio" "$(awk -v k="$ready" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$end" 'BEGIN { print k / 1024 }')" "$answer" "$answer_at" "$answer_step"
done

m() { printf '%s\n' "$@" | median; }
printf '\nmedians of %d rounds, item of %d MB on %d processors:\n' "$rounds" "$size_mb" "$(nproc)"
printf '  install (Install click to completion box)   %7.2f s\n' "$(m "${installs[@]}")"
printf '  floor (library class, native, one thread)   %7.2f s\n' "$(m "${floors[@]}")"
printf '  install / floor (per round)                 %7.2f  (%s to %s)\n' "$(m "${ratios[@]}")" \
  "$(printf '%s\n' "${ratios[@]}" | sort -g | head -n1)" "$(printf '%s\n' "${ratios[@]}" | sort -g | tail -n1)"
printf '  peak working set on the ready page          %7.1f MB\n' "$(awk -v k="$(m "${readies[@]}")" 'BEGIN { print k / 1024 }')"
printf '  peak working set at the end                 %7.1f MB\n' "$(awk -v k="$(m "${ends[@]}")" 'BEGIN { print k / 1024 }')"
printf '  growth from the ready page to the end       %7.1f MB\n' "$(awk -v k="$(m "${growths[@]}")" 'BEGIN { print k / 1024 }')"
printf '  longest wait for the window to answer       %7.0f ms (worst round %s ms)\n' "$(m "${answers[@]}")" \
  "$(printf '%s\n' "${answers[@]}" | sort -g | tail -n1)"
