#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer; every library instrumented) and
# runs each for a fixed time, keeping what they learn in a corpus folder.
# Usage: scripts/fuzz.sh [SECONDS-PER-TARGET] [build-dir]   (default 300)
# A target that finds a crash stops the script with its reproducer in the
# build folder (crash-*); run `<build>/fuzz/<target> <file>` to replay it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
dir=${2:-$top/build-fuzz}
"$top/scripts/deps.sh"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$top")}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DVX_BUILD_FUZZ=ON "${launcher[@]}" >/dev/null
targets=()
for d in "$top"/fuzz/*/; do
  [ -f "$d/CMakeLists.txt" ] && targets+=("fuzz_$(basename "$d")")
done
cmake --build "$dir" -j"$(nproc)" --target "${targets[@]}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in "${targets[@]}"; do
  corpus="$dir/corpus/$t"
  mkdir -p "$corpus"
  seeds=()
  [ -d "$top/fuzz/${t#fuzz_}/seeds" ] && seeds=("$top/fuzz/${t#fuzz_}/seeds")
  echo "== $t: ${seconds}s"
  (cd "$dir" && "$dir/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
     -print_final_stats=1 "$corpus" "${seeds[@]}" 2>"$dir/$t.log") || {
    tail -40 "$dir/$t.log"
    echo "fuzz: $t failed; see $dir/$t.log" >&2
    exit 1
  }
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$dir/$t.log" || true
done
