#!/bin/bash
# Benchmarks: builds the module and the benchmarks in Release and runs them,
# then prints each result's ratio to the floor (reading and parsing the
# same certificate files once).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

dir="$root/build/bench"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target objects_bench
"$dir/bench/objects_bench" --benchmark_out="$dir/objects.json" --benchmark_out_format=json "$@"

python3 - "$dir/objects.json" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
floor = next(b["real_time"] for b in runs if b["name"].startswith("BM_FloorReadAndParse"))
print("\nRatio to the floor (read and parse 1,000 files once):")
for b in runs:
    print(f"  {b['name']:<32} {b['real_time']:10.2f} {b['time_unit']}  x{b['real_time'] / floor:8.3f}")
PY
