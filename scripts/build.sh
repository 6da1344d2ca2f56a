#!/usr/bin/env bash
# Configures and builds. Usage: scripts/build.sh [--sanitize] [--bench] [build-dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sanitize=OFF; bench=OFF; dir=""
for a in "$@"; do
  case "$a" in
    --sanitize) sanitize=ON ;;
    --bench) bench=ON ;;
    *) dir="$a" ;;
  esac
done
if [ -z "$dir" ]; then
  dir="$top/build"
  [ "$sanitize" = ON ] && dir="$top/build-asan"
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
  -DVX_SANITIZE=$sanitize -DVX_BUILD_BENCH=$bench "${launcher[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
