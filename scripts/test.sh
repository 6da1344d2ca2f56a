#!/usr/bin/env bash
# Builds and runs the whole test suite, then every fuzz target (clang,
# AddressSanitizer) for a short fixed time (scripts/fuzz.sh runs them
# longer), then the threaded suites under ThreadSanitizer.
# Usage: scripts/test.sh [--sanitize | --tsan | --fast]
#   --sanitize  the suite under AddressSanitizer and UndefinedBehaviorSanitizer
#               instead (./build-asan), without fuzzing
#   --tsan      runs only the threaded suites (the agent service, pipes, remote
#               access, the console) under ThreadSanitizer, built in ./build-tsan
#   --fast      the suite alone, without fuzzing or ThreadSanitizer
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-}

# The threaded suites under ThreadSanitizer; fails on any report.
run_tsan() {
  # The test programs of the threaded suites; each program is a ctest label.
  suites='^(vxagent_[a-z_]*_test|hostd_[a-z_]*_test|platform_(pipe|service|remote_session)_test|vxadmin_[a-z_]*_test|vxctl_[a-z_]*_test)$'
  "$top/scripts/build.sh" --tsan "$top/build-tsan" -- vxplatform
  mapfile -t programs < <(ninja -C "$top/build-tsan" -t targets all | sed -n 's/^\([a-z_]*_test\): phony$/\1/p' |
                          grep -E "$suites" | sort -u)
  "$top/scripts/build.sh" --tsan "$top/build-tsan" -- "${programs[@]}"
  # Every process reports into a file of its own: the programs the tests
  # start (the host daemon, the agent, the uninstaller) have no terminal, and
  # a race there fails no test by itself.
  reports="$top/build-tsan/tsan-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$top/scripts/tsan.supp log_path=$reports/report"
  rc=0
  (cd "$top/build-tsan" && ctest --output-on-failure -j"$(nproc)" --timeout 600 -L "$suites") || rc=$?
  if compgen -G "$reports/report.*" > /dev/null; then
    cat "$reports"/report.*
    echo "ThreadSanitizer reports: $reports" >&2
    rc=1
  fi
  return $rc
}

if [ "$mode" = "--tsan" ]; then
  run_tsan
  exit
fi

if [ "$mode" = "--sanitize" ]; then
  "$top/scripts/build.sh" --sanitize "$top/build-asan"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp"
  (cd "$top/build-asan" && ctest --output-on-failure -j"$(nproc)" --timeout 600)
  exit
fi

"$top/scripts/build.sh" "$top/build"
(cd "$top/build" && ctest --output-on-failure -j"$(nproc)" --timeout 300)
[ "$mode" = "--fast" ] && exit
"$top/scripts/fuzz.sh" 15 "$top/build-fuzz"
run_tsan
