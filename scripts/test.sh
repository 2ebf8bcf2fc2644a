#!/bin/bash
# The whole test suite: installs what is missing, builds the test variant of
# the module and runs every test through ctest; runs the long every-entry-
# point sequence and the hostile-service tests under valgrind; runs the
# suite again built with AddressSanitizer and UndefinedBehaviorSanitizer;
# runs the calls-from-several-threads tests built with ThreadSanitizer; and
# gives each fuzz target a short run; last builds the Debian package from
# a plain build, checks what it holds and runs lintian on it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

jobs=$(nproc)

configure() {  # dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DOMBRELIN_TEST_BUILD=ON "$@" >/dev/null
}

run_suite() {  # name, extra cmake arguments...
  local name=$1; shift
  local dir="$root/build/$name"
  echo "=== $name: configure and build"
  configure "$dir" "$@"
  cmake --build "$dir" -j"$jobs"
  echo "=== $name: test"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600)
}

run_suite test

# The tests labelled memcheck under valgrind, in a build whose network
# time limits leave room for valgrind's pace. Any memory error or
# definitely lost byte fails the test it happens in.
echo "=== memcheck: configure and build"
configure "$root/build/memcheck" -DOMBRELIN_TEST_NET_TIMEOUT=10 -DOMBRELIN_TEST_REPLY_DEADLINE=20
cmake --build "$root/build/memcheck" -j"$jobs" --target memcheck_tests
echo "=== memcheck: test under valgrind"
memcheck_logs="$root/build/memcheck/Testing/Temporary"
rm -f "$memcheck_logs"/MemoryChecker.*.log
(cd "$root/build/memcheck" && ctest -T memcheck -L memcheck --output-on-failure -j"$jobs" \
  --timeout 900 --overwrite \
  MemoryCheckCommandOptions="--leak-check=full --errors-for-leak-kinds=definite --error-exitcode=9")
cat "$memcheck_logs"/MemoryChecker.*.log | awk '
  /ERROR SUMMARY:/ { runs++; errors += $4 }
  /definitely lost:/ { gsub(",", "", $4); lost += $4 }
  END { printf "valgrind: %d processes, %d errors, %d bytes definitely lost\n", runs, errors, lost }'

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite asan -DOMBRELIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

# Only what the tests labelled threads need; any data race fails them.
echo "=== tsan: configure and build"
configure "$root/build/tsan" -DOMBRELIN_TSAN=ON
cmake --build "$root/build/tsan" -j"$jobs" --target threads_tests
echo "=== tsan: test"
(cd "$root/build/tsan" && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest -L threads --output-on-failure -j"$jobs" --timeout 600)

"$root/scripts/fuzz.sh" 25

echo "=== package"
deb=$("$root/scripts/package.sh")
"$root/tests/install/check_package.sh" "$deb"
# Debian's own checks of the package: any error fails, warnings are shown.
# The one that stays, initial-upload-closes-no-bugs, is about Debian's
# archive, which this package is not uploaded to.
echo "=== lintian"
lintian --fail-on error --display-level ">=warning" "$deb"

echo "=== all suites passed"
