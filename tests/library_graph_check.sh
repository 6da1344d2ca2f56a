#!/usr/bin/env bash
# Fails when the link graph of the build's own libraries has a cycle (a
# library that, through the ones it links, links itself), and names the
# libraries on the loop. The graph is written at configure time by
# cmake/VxLibraryGraph.cmake.
#
# Usage: tests/library_graph_check.sh BUILD_DIR   checks BUILD_DIR/library-graph.txt
#        tests/library_graph_check.sh --self-test proves a loop is found
set -euo pipefail

check() {
  local graph=$1 err
  [ -s "$graph" ] || { echo "no library graph at $graph" >&2; return 2; }
  if err=$(tsort "$graph" 2>&1 >/dev/null); then
    echo "$(cut -d' ' -f1 "$graph" | sort -u | wc -l) targets, no cycle"
    return 0
  fi
  echo "the library graph has a cycle:" >&2
  echo "$err" | sed -n 's/^tsort: //p' >&2
  return 1
}

if [ "${1:-}" = "--self-test" ]; then
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  printf 'engine engine\nengine common\ncommon common\n' > "$dir/library-graph.txt"
  check "$dir/library-graph.txt" >/dev/null || { echo "self-test: a graph without a cycle was refused" >&2; exit 1; }
  printf 'engine service\nservice engine\ncommon common\n' > "$dir/library-graph.txt"
  if check "$dir/library-graph.txt" 2>/dev/null; then
    echo "self-test: the cycle engine -> service -> engine was not found" >&2
    exit 1
  fi
  echo "self-test passed"
  exit 0
fi
check "${1:?usage: library_graph_check.sh BUILD_DIR}/library-graph.txt"
