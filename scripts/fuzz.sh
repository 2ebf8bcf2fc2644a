#!/bin/bash
# Builds the libFuzzer targets (clang, ASan, UBSan) in build/fuzz and runs
# each for the given number of seconds (default 300), starting from the seed
# corpus in tests/fuzz/corpus/. New inputs go to build/fuzz/work/, findings
# (crashing inputs) to build/fuzz/findings/. Prints, per target, how long it
# ran, the executions and the findings; fails when any target found one.
#
# usage: scripts/fuzz.sh [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
dir="$root/build/fuzz"
corpus="$root/tests/fuzz/corpus"

"$root/scripts/install-deps.sh"
echo "=== fuzz: configure and build"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DOMBRELIN_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j"$(nproc)" --target fuzzers

# Longest input per target: replies need room for lines past the
# 3000-byte line buffer.
declare -A max_len=([reply_reader]=16384 [request_reply]=4096 [status_reply]=4096
                    [cert_file]=4096 [find_template]=4096 [config_files]=1024)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$dir/findings"
summary=()
failed=0
for target in reply_reader request_reply status_reply cert_file find_template config_files; do
  echo "=== fuzz: $target for ${seconds}s"
  mkdir -p "$dir/work/$target"
  log="$dir/work/$target.log"
  status=0
  "$dir/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="${max_len[$target]}" \
    -timeout=20 -print_final_stats=1 -artifact_prefix="$dir/findings/$target-" \
    "$dir/work/$target" "$corpus/$target" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
  if [ "$status" -ne 0 ]; then
    failed=1
    tail -n 40 "$log"
    summary+=("$target: FINDING after ${runs:-?} executions (see $log and $dir/findings/)")
  else
    summary+=("$target: ${took:-?} s, ${runs:-?} executions, no finding")
  fi
done

echo "=== fuzz summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
