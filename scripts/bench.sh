#!/bin/bash
# Benchmarks: builds the module and the benchmarks in Release and runs them,
# then prints each result's ratio to its floor: reading and parsing the same
# certificate files once for the token listing; one TLS 1.2 handshake and
# request on loopback for the signature. The test variant of the module is
# built, since signing talks to the test signing service.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

dir="$root/build/bench"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DOMBRELIN_TEST_BUILD=ON >/dev/null
cmake --build "$dir" -j"$(nproc)" --target objects_bench sign_bench
"$dir/bench/objects_bench" --benchmark_out="$dir/objects.json" --benchmark_out_format=json "$@"
"$dir/bench/sign_bench" --benchmark_out="$dir/sign.json" --benchmark_out_format=json "$@"

python3 - "$dir/objects.json" "$dir/sign.json" <<'PY'
import json, sys

# With --benchmark_repetitions, the median stands for each benchmark.
def runs(path):
    out = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        out[b.get("run_name", b["name"])] = b
    return out

objects = runs(sys.argv[1])
floor = next(b["real_time"] for n, b in objects.items() if n.startswith("BM_FloorReadAndParse"))
print("\nRatio to the floor (read and parse 1,000 files once):")
for name, b in objects.items():
    print(f"  {name:<32} {b['real_time']:10.2f} {b['time_unit']}  x{b['real_time'] / floor:8.3f}")

sign = runs(sys.argv[2])
floor = sign["BM_FloorHandshakeAndRequest"]
print("\nSignature, ratio to the floor (one TLS 1.2 handshake and request, context built once):")
print(f"  {'':<32} {'wall':>10} {'CPU':>10}  {'wall x':>8} {'CPU x':>8}")
for name in ("BM_FloorHandshakeAndRequest", "BM_SignAcceptedAtOnce", "BM_SignAcceptedAtOnceNotified"):
    b = sign[name]
    print(f"  {name:<32} {b['real_time']:8.3f}ms {b['cpu_time']:8.3f}ms"
          f"  x{b['real_time'] / floor['real_time']:7.2f} x{b['cpu_time'] / floor['cpu_time']:7.2f}")
waiting = sign["BM_SignTenWaitingThenAccepted/iterations:20"]
per_query = (waiting["cpu_time"] - sign["BM_SignAcceptedAtOnce"]["cpu_time"]) / 10
print(f"\n  CPU time per status query: {per_query:.3f} ms"
      f"  (x{per_query / floor['cpu_time']:.2f} the floor's CPU time)")
PY
