# Shared by the benchmarks that run natively; sourced, not run.
#
# quietly COMMAND...         runs a build step, showing its output only when
#                            it fails
# bench_native_build TARGET...
#                            configures the Release tree build/bench-payload
#                            (no sanitizers) and builds the targets; their
#                            programs are in $bench_native/tools/...
# bench_work_folder [FOLDER] sets $work to FOLDER (made when missing), or to a
#                            temporary folder that goes when the script ends
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_native=$bench_root/build/bench-payload

quietly() {
  local output
  output=$("$@" 2>&1) || { printf '%s\n' "$output" >&2; return 1; }
}

bench_native_build() {
  quietly cmake -S "$bench_root" -B "$bench_native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVUR2_SANITIZE=OFF
  quietly cmake --build "$bench_native" --target "$@"
}

bench_work_folder() {
  if [ $# -ge 1 ]; then
    work=$1
    mkdir -p "$work"
  else
    work=$(mktemp -d "${TMPDIR:-/tmp}/vur2-bench.XXXXXX")
    trap 'rm -rf "$work"' EXIT
  fi
}
