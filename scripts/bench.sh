#!/bin/bash
# Benchmarks: builds the module and the benchmarks in Release and lists a
# token of 1,000 certificates and their keys through the module and through
# SoftHSM2 holding the same certificates and keys, in the same run; then
# prints, for each workload, both times, the floor (reading and parsing the
# certificate files once) and the ratios, and whether the goals are met.
# The certificate set and the SoftHSM2 token are made on the first run and
# kept in build/bench/bench-cache/. Extra arguments go to Google Benchmark.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

dir="$root/build/bench"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target objects_bench
# Repetitions in random order, so that a busy moment of the machine does
# not fall on one token only; the summary takes each median.
"$dir/bench/objects_bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_display_aggregates_only=true \
  --benchmark_out="$dir/objects.json" --benchmark_out_format=json "$@"

python3 - "$dir/objects.json" <<'PY'
import json, statistics, sys
from collections import defaultdict

times = defaultdict(list)
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
        continue
    name = b["run_name"].replace("/manual_time", "")
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    times[name].append(b["real_time"] * scale)
median = {name: statistics.median(v) for name, v in times.items()}
floor = median.get("Floor/read_and_parse")

def ratio(a, b):
    return f"{a / b:8.3f}" if a is not None and b else "       -"

def ms(v):
    return f"{v:10.3f}" if v is not None else "         -"

workloads = ["NssListing", "EmptySearch", "EmptySearchOneByOne", "IssuerSearch", "LoadAndInitialize"]
print(f"\nMedian wall-clock times in ms over {max(len(v) for v in times.values())} repetitions; "
      "floor: read and parse the 1,000 files once")
print(f"{'workload':<22}{'ombrelin':>10}{'softhsm2':>10}{'floor':>10}"
      f"{'ours/hsm':>10}{'ours/floor':>11}{'hsm/floor':>10}")
for w in workloads:
    ours, hsm = median.get(w + "/ombrelin"), median.get(w + "/softhsm2")
    print(f"{w:<22}{ms(ours)}{ms(hsm)}{ms(floor)}  {ratio(ours, hsm)}   {ratio(ours, floor)}  {ratio(hsm, floor)}")

def goal(text, value, limit):
    if value is None:
        print(f"  {text}: not measured")
    else:
        print(f"  {text}: {value:.3f} (goal <= {limit}) {'met' if value <= limit else 'MISSED'}")

print("\nGoals:")
nss_ours, nss_hsm = median.get("NssListing/ombrelin"), median.get("NssListing/softhsm2")
goal("NSS-style listing, ours/SoftHSM2", nss_ours / nss_hsm if nss_ours and nss_hsm else None, 1.0)
issuer = median.get("IssuerSearch/ombrelin")
goal("issuer search, ours/floor", issuer / floor if issuer and floor else None, 1.0)
goal("load plus C_Initialize, ms", median.get("LoadAndInitialize/ombrelin"), 5.0)
PY
