#!/usr/bin/env bash
# Configures and builds.
# Usage: scripts/build.sh [--sanitize | --tsan] [--bench] [build-dir] [-- target...]
#   --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer (./build-asan)
#   --tsan      ThreadSanitizer (./build-tsan)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sanitize=OFF; tsan=OFF; bench=OFF; dir=""; targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) sanitize=ON ;;
    --tsan) tsan=ON ;;
    --bench) bench=ON ;;
    --) shift; targets=("$@"); break ;;
    *) dir="$1" ;;
  esac
  shift
done
if [ -z "$dir" ]; then
  dir="$top/build"
  [ "$sanitize" = ON ] && dir="$top/build-asan"
  [ "$tsan" = ON ] && dir="$top/build-tsan"
  [ "$bench" = ON ] && dir="$top/build-bench"
fi
"$top/scripts/deps.sh"
# A compiler cache makes the many worktree and sanitizer rebuilds cheap; the
# base folder keeps hits across checkouts in different folders.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$top")}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
build_type=RelWithDebInfo
[ "$bench" = ON ] && build_type=Release
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=$build_type \
  -DVX_SANITIZE=$sanitize -DVX_TSAN=$tsan -DVX_BUILD_BENCH=$bench "${launcher[@]}" >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$dir" -j"$(nproc)" --target "${targets[@]}"
else
  cmake --build "$dir" -j"$(nproc)"
fi
