#!/usr/bin/env bash
# Keeps operating-system calls inside the folders that may make them: the
# platform layer, the host daemon (the emulated PC itself), the lab tool
# (which sets up hosts from outside any of them), benchmarks (whose
# baselines are the bare calls), fuzz targets and test code. Everything else reaches the
# system through platform/.
#
# Usage: tests/os_calls_check.sh SOURCE_DIR    lists each call found elsewhere
#                                              and fails when there is one
#        tests/os_calls_check.sh --self-test   proves the check finds a call
set -euo pipefail

# Extended regular expressions for the calls: a raw open() (not a member
# call like stream.open(), nor fopen or dlopen), sockets, inotify, fork,
# SQLite and OpenSSL's SSL_ functions, and the usual POSIX calls written
# with the global scope operator (::stat, ::poll, ::read, ...).
patterns=(
  '(^|[^[:alnum:]_.>])open\('
  '(^|[^[:alnum:]_.>])socket\('
  'inotify_'
  '(^|[^[:alnum:]_.>])fork\('
  'sqlite3_'
  '(^|[^[:alnum:]_])SSL_'
  '(^|[^[:alnum:]_])::(stat|lstat|fstat|poll|read|write|close|unlink|rename|mkdir|rmdir|opendir|getpid|kill|waitpid|exec[lv]p?e?|dlopen|pipe2?|mmap)\('
)
allowed='^(platform|hostd|bench|fuzz|tools/lab)/|(^|/)(tests|testing)/'

check() {
  local root=$1 found=0 hit
  for p in "${patterns[@]}"; do
    # Comment lines do not count.
    while IFS= read -r hit; do
      hit=${hit#./}
      [[ ${hit%%:*} =~ $allowed ]] && continue
      echo "$hit"
      found=1
    done < <(cd "$root" && grep -rnE --include='*.cc' --include='*.h' --include='*.cpp' \
               --exclude-dir='build*' --exclude-dir=.git -e "$p" . |
             grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' || true)
  done
  return $found
}

if [ "${1:-}" = "--self-test" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/components/x" "$tmp/platform" "$tmp/components/x/tests"
  printf 'int f() { return ::open("x", 0); }\n' > "$tmp/platform/ok.cc"
  printf 'int f() { return ::open("x", 0); }\n' > "$tmp/components/x/tests/ok_test.cc"
  printf '// ::fork() is not called here\nvoid g() { stream.open("x"); fopen("y", "r"); File::read(); }\n' \
    > "$tmp/components/x/fine.cc"
  if ! out=$(check "$tmp"); then
    echo "self-test: allowed calls were reported:"; echo "$out"; exit 1
  fi
  for call in '::open("x", 0)' 'socket(AF_UNIX, 0, 0)' 'inotify_init1(0)' '::fork()' \
              'sqlite3_open("x", &db)' 'SSL_read(ssl, b, 1)' 'struct stat st; ::stat("x", &st)' \
              '::poll(&p, 1, 0)'; do
    printf 'void h() { %s; }\n' "$call" > "$tmp/components/x/bad.cc"
    if out=$(check "$tmp"); then
      echo "self-test: $call outside platform/ was not reported"; exit 1
    fi
    case $out in
      components/x/bad.cc:1:*) ;;
      *) echo "self-test: $call reported as: $out"; exit 1 ;;
    esac
  done
  echo "self-test: every call was found, allowed places were not reported"
  exit 0
fi

root=${1:?usage: os_calls_check.sh SOURCE_DIR | --self-test}
if ! out=$(check "$root"); then
  echo "Operating-system calls outside platform/ (use or extend the platform layer):"
  echo "$out"
  exit 1
fi
echo "no operating-system calls outside the allowed folders"
