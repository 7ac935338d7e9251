#!/usr/bin/env bash
# Fuzzes the portable format code: builds the fuzz tree (clang, libFuzzer,
# address and undefined-behaviour sanitizers) and runs each fuzz target from
# its seeds in fuzz/corpus.
#
#   scripts/fuzz.sh [SECONDS]   every target for SECONDS (default 30)
#   scripts/fuzz.sh --smoke     every target over its seeds plus 2000 runs,
#                               with a fixed random seed; for CI
#
# Expects a machine that scripts/bootstrap.sh has set up; it does not run it.
# A target that crashes, leaks, hangs or fails a check counts as failed; the
# input that did it is in build/fuzz/artifacts/<target>/ and the output in
# build/fuzz/logs/<target>.log. Reproduce with
#   build/fuzz/fuzz/fuzz_<target> <input>
# Inputs that reached new code collect in build/fuzz/corpus/<target>/ and
# are used again by the next timed run.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
# shellcheck source=scripts/env.sh
source scripts/env.sh

usage() { echo "usage: scripts/fuzz.sh [SECONDS | --smoke]" >&2; exit 2; }
smoke=0
seconds=30
case $# in
  0) ;;
  1) case $1 in
       --smoke) smoke=1 ;;
       ''|*[!0-9]*) usage ;;
       *) seconds=$1; [ "$seconds" -gt 0 ] || usage ;;
     esac ;;
  *) usage ;;
esac

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

OUT=build/fuzz
TARGETS=(item_header hidden_text zip_reader payload_item parallel_decipher)
# Largest input per target: the cipher of hidden texts is slow, and records
# and packages need no more to reach every path.
declare -A MAX_LEN=([item_header]=1024 [hidden_text]=4096 [zip_reader]=8192 [payload_item]=4096
                   [parallel_decipher]=4096)
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The targets write their files below $TMPDIR; a memory file system keeps
# them several times faster and out of the way of other disk work.
scratch_base=$OUT/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch_base=/dev/shm; fi
mkdir -p "$scratch_base"
scratch=$(mktemp -d "$scratch_base/vur2-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

passed=0
failed=0
for target in "${TARGETS[@]}"; do
  artifacts=$OUT/artifacts/$target
  log=$OUT/logs/$target.log
  mkdir -p "$artifacts" "$OUT/logs"
  args=(-max_len="${MAX_LEN[$target]}" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$artifacts/")
  if [ $smoke = 1 ]; then
    # New inputs go to a throw-away folder; the seeds stay as they are.
    corpus=$OUT/smoke/$target
    rm -rf "$corpus"
    args+=(-runs=2000 -seed=1)
  else
    corpus=$OUT/corpus/$target
    args+=(-max_total_time="$seconds")
  fi
  mkdir -p "$corpus"

  start=$SECONDS
  rc=0
  TMPDIR=$scratch "$OUT/fuzz/fuzz_$target" "${args[@]}" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1 || rc=$?
  took=$((SECONDS - start))
  # What a crashed target left behind.
  rm -rf "${scratch:?}"/*
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  cover=$(grep -o 'cov: [0-9]*' "$log" | tail -n1 || true)
  if [ $rc = 0 ]; then
    passed=$((passed + 1))
    echo "fuzz: $target passed: ${runs:-?} runs in ${took}s, ${cover:-cov: ?}"
  else
    failed=$((failed + 1))
    echo "fuzz: $target FAILED (exit $rc) after ${took}s; output in $log"
    grep -E '==fuzz check failed==|ERROR: |SUMMARY: |runtime error|Test unit written' "$log" | head -n 8 | sed 's/^/  /' || true
  fi
done

echo "fuzz: $passed passed, $failed failed"
[ $failed = 0 ]
