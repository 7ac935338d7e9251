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
# VUR2_BENCH_CPUS=N holds the install (the driver and setup.exe) to the first
# N processors: with N=1 the rounds show how the install scales from one
# processor to all of them. Also printed: the processor time of each of
# setup.exe's threads during the install, and at the end what each stage of
# the install costs natively and the ratio to the floor those costs allow on
# 1, 2, 4 and 8 processors.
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

# shellcheck source=scripts/bench-native.sh
source "$root/scripts/bench-native.sh"
native=$bench_native
windows=$root/build/windows
echo "building..." >&2
bench_native_build bench_floor cvppack
[ -f "$windows/build.ninja" ] || (cd "$root" && quietly cmake --preset windows)
quietly cmake --build "$windows" --target demo e2e_bench_install
floor_tool=$native/tools/bench_payload/bench_floor
secrets=$windows/package-secrets.txt

# Everything the rounds use lies in the prefix's drive C:, which is where a
# user's download and install folders would be.
drive_c=$WINEPREFIX/drive_c
work=$drive_c/vur2-bench
win_work='C:\vur2-bench'
watcher=""
cleanup() {
  if [ -n "$watcher" ]; then kill "$watcher" 2>/dev/null || true; fi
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

# The processor time of setup.exe's threads during the install, read from the
# system's task list: the driver marks the click and the completion box (see
# e2e_bench_install), and the threads are told apart by the names the program
# gives them. A thread that ends during the install counts with its last
# reading (taken every 100 ms), one that no reading saw not at all. Writes
# "NAME THREADS SECONDS" lines, then "process SECONDS": the whole of
# setup.exe, ended threads included, and "busy SECONDS WALL": the processor
# time the whole machine spent meanwhile (every process, this watch included)
# and the time that passed.
tick=$(getconf CLK_TCK)
# Processor ticks of a task from its stat line (user and system time), into
# $ticks: bash's own reads, no process started, so the watch costs the
# install next to nothing.
task_ticks() {
  local line rest
  read -r line <"$1/stat" 2>/dev/null || return 1
  rest=${line##*) }
  read -r -a fields <<<"$rest"
  ticks=$((fields[11] + fields[12]))
}
machine_ticks() {
  local cpu user nice system idle iowait irq softirq steal
  read -r cpu user nice system idle iowait irq softirq steal _ </proc/stat
  echo $((user + nice + system + irq + softirq + steal))
}
# "PID COMM TICKS" for every process but setup.exe.
other_processes() {
  local stat line rest name id
  for stat in /proc/[0-9]*/stat; do
    id=${stat#/proc/} id=${id%/stat}
    [ "$id" != "$1" ] || continue
    read -r line <"$stat" 2>/dev/null || continue
    name=${line#*(} name=${name%%)*} rest=${line##*) }
    read -r -a fields <<<"$rest"
    echo "$id ${name// /_} $((fields[11] + fields[12]))"
  done
}
watch_threads() {
  local marks=$1 out=$2 pid="" task id ticks name start_ticks start_time
  declare -A base=() last=() names=()
  until [ -e "$marks/install-begins" ]; do sleep 0.01; done
  pid=$(pgrep -n -x vur2-window || true)
  for task in /proc/$pid/task/*; do
    id=${task##*/}
    task_ticks "$task" || continue
    base[$id]=$ticks last[$id]=$ticks
    read -r names[$id] <"$task/comm" || true
  done
  local process_ticks=0
  task_ticks "/proc/$pid" && process_ticks=$ticks
  start_ticks=$(machine_ticks) start_time=$(date +%s.%N)
  other_processes "$pid" >"$marks/others-before"
  : >"$marks/install-begins.ok"
  # A pause without a process of its own: a read that times out.
  local pause
  exec {pause}<> <(:)
  until [ -e "$marks/install-ended" ]; do
    for task in /proc/$pid/task/*; do
      id=${task##*/}
      task_ticks "$task" || continue
      last[$id]=$ticks
      [ -n "${names[$id]:-}" ] || read -r names[$id] <"$task/comm" || true
    done
    read -r -t 0.1 -u "$pause" _ || true
  done
  exec {pause}<&-
  for task in /proc/$pid/task/*; do
    id=${task##*/}
    task_ticks "$task" && last[$id]=$ticks
  done
  # The process's own count takes in the threads that ended, also those no
  # reading saw.
  task_ticks "/proc/$pid" && process_ticks=$((ticks - process_ticks))
  local end_ticks end_time
  end_ticks=$(machine_ticks) end_time=$(date +%s.%N)
  other_processes "$pid" >"$marks/others-after"
  : >"$marks/install-ended.ok"
  for id in "${!last[@]}"; do
    echo "${names[$id]:-?} $((last[$id] - ${base[$id]:-0}))"
  done | awk -v tick="$tick" '{ threads[$1]++; ticks[$1] += $2 }
    END { for (name in ticks) printf "%s %d %.2f\n", name, threads[name], ticks[name] / tick }' | sort >"$out"
  awk -v p="$process_ticks" -v a="$start_ticks" -v b="$end_ticks" -v s="$start_time" -v e="$end_time" \
    -v tick="$tick" 'BEGIN { printf "process %.2f\nbusy %.2f %.2f\n", p / tick, (b - a) / tick, e - s }' >>"$out"
  # The other processes that took 0.05 s or more meanwhile (processes that
  # started during the install count whole), by name, the kernel's workers
  # as one.
  awk -v tick="$tick" 'NR == FNR { before[$1] = $3; next }
    { name = $2; sub(/^kworker.*/, "kernel-workers", name); used[name] += ($3 - before[$1]) / tick }
    END { for (name in used) if (used[name] >= 0.05) printf "other %s %.2f\n", name, used[name] }' \
    "$marks/others-before" "$marks/others-after" | sort -k3 -g -r >>"$out"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p"; }

pinned=()
cpus=${VUR2_BENCH_CPUS:-}
if [ -n "$cpus" ]; then
  case $cpus in ''|*[!0-9]*|0) echo "VUR2_BENCH_CPUS: a number of processors" >&2; exit 2 ;; esac
  pinned=(taskset -c "0-$((cpus - 1))")
fi
installs=() floors=() ratios=() readies=() ends=() growths=() answers=() window_cpus=() owns=()
wineserver -p120 >/dev/null 2>&1 </dev/null || true
for round in $(seq 1 "$rounds"); do
  floor=$("$floor_tool" time "$work/floor/back05.cry" "$secrets" "$work/floor/back05.out" | field seconds)
  rm -f "$work/floor/back05.out"

  rm -rf "$work/dest" "$work/marks"
  mkdir -p "$work/marks"
  watch_threads "$work/marks" "$work/threads" </dev/null >/dev/null 2>&1 &
  watcher=$!
  line=$(VUR2_BENCH_MARKS="$win_work\\marks" "${pinned[@]}" bash "$root/scripts/wine-run" \
    "$windows/tests/e2e/e2e_bench_install.exe" "$win_work\\setup\\" "$win_work\\dest")
  wait "$watcher" || true
  watcher=""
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
  # Where the time went, from the bar's steps: items 1-13 (back05 is the
  # tenth), then the setup files 14-16 up to the completion box.
  steps=$(field steps <<<"$line")
  awk -v steps="$steps" -v total="$install" 'BEGIN {
    n = split(steps, pairs, ","); for (i = 1; i <= n; i++) { split(pairs[i], kv, ":"); at[kv[1]] = kv[2] }
    # The bar is read every 10 ms: a quick step can pass unseen.
    copy = (14 in at) ? at[14] : (15 in at) ? at[15] : at[16]
    if (!(10 in at) || !(11 in at) || copy == "") { printf "         steps seen: %s\n", steps; exit }
    printf "         steps: before back05 %.2f s, back05 %.2f s, other items, files placed, filters %.2f s, setup files, shortcuts, settings %.2f s\n",
           at[10], at[11] - at[10], copy - at[11], total - copy
  }'
  if [ -s "$work/threads" ]; then
    awk -v cores="$(nproc)" '
      $1 == "busy" { busy = $2; wall = $3; next }
      $1 == "process" { own = $2; next }
      $1 == "other" { others = others sprintf("%s%s %.2f s", osep, $2, $3); osep = ", "; next }
      { line = line sprintf("%s%s %.2f s", sep, ($2 > 1 ? $1 " (" $2 " threads)" : $1), $3); sep = ", " }
      END { printf "         processor time: %s; setup.exe %.2f s, the machine %.2f s of %.2f s (%d processors)\n",
                   line, own, busy, cores * wall, cores
            if (others != "") printf "         other processes meanwhile: %s\n", others }' "$work/threads"
    window_cpus+=("$(awk '$1 == "vur2-window" { print $3 }' "$work/threads")")
    owns+=("$(awk '$1 == "process" { print $2 }' "$work/threads")")
  fi
done

m() { printf '%s\n' "$@" | median; }
printf '\nmedians of %d rounds, item of %d MB on %d processors%s:\n' "$rounds" "$size_mb" "$(nproc)" \
  "${cpus:+ (the install held to $cpus)}"
printf '  install (Install click to completion box)   %7.2f s\n' "$(m "${installs[@]}")"
printf '  floor (library class, native, one thread)   %7.2f s\n' "$(m "${floors[@]}")"
printf '  install / floor (per round)                 %7.2f  (%s to %s)\n' "$(m "${ratios[@]}")" \
  "$(printf '%s\n' "${ratios[@]}" | sort -g | head -n1)" "$(printf '%s\n' "${ratios[@]}" | sort -g | tail -n1)"
printf '  peak working set on the ready page          %7.1f MB\n' "$(awk -v k="$(m "${readies[@]}")" 'BEGIN { print k / 1024 }')"
printf '  peak working set at the end                 %7.1f MB\n' "$(awk -v k="$(m "${ends[@]}")" 'BEGIN { print k / 1024 }')"
printf '  growth from the ready page to the end       %7.1f MB\n' "$(awk -v k="$(m "${growths[@]}")" 'BEGIN { print k / 1024 }')"
printf '  longest wait for the window to answer       %7.0f ms (worst round %s ms)\n' "$(m "${answers[@]}")" \
  "$(printf '%s\n' "${answers[@]}" | sort -g | tail -n1)"
if [ "${#window_cpus[@]}" -gt 0 ]; then
  printf '  processor time of the window thread         %7.2f s (worst round %s s)\n' "$(m "${window_cpus[@]}")" \
    "$(printf '%s\n' "${window_cpus[@]}" | sort -g | tail -n1)"
  printf '  processor time of setup.exe, all threads    %7.2f s\n' "$(m "${owns[@]}")"
fi

# What the stages allow: each stage's processor time for 256 MB, natively on
# one thread, and the install time they bound on P processors, as a ratio to
# the floor: the ZIP stage is one serial stream, so no install is shorter;
# nor shorter than all the stages' time spread evenly over the processors.
stages=$("$floor_tool" stages "$work/setup/cvpinst.ilb" "$secrets" back05 "$work/floor/stages.tmp")
floor256=$(awk -v f="$(m "${floors[@]}")" -v mb="$size_mb" 'BEGIN { print f * 256 / mb }')
printf '\nstages, processor time per 256 MB (native, one thread; floor %.2f s per 256 MB):\n' "$floor256"
awk -v floor="$floor256" '{
  for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
  printf "  ZIP stage (read, traditional decryption, inflate, CRC)  %6.2f s\n", v["zip_s"]
  printf "  DES-EDE2 CBC                                            %6.2f s\n", v["des_s"]
  printf "  HMAC-SHA1                                               %6.2f s\n", v["hmac_s"]
  printf "  MD5                                                     %6.2f s\n", v["md5_s"]
  printf "  writing the file                                        %6.2f s\n", v["write_s"]
  total = v["zip_s"] + v["des_s"] + v["hmac_s"] + v["md5_s"] + v["write_s"]
  printf "  ratio to the floor these stages allow:"
  for (p = 1; p <= 8; p *= 2) {
    t = total / p; if (v["zip_s"] > t) t = v["zip_s"]
    printf "  %d processor%s %.2f", p, (p > 1 ? "s" : ""), t / floor
  }
  printf "\n"
}' <<<"$stages"
