#!/bin/bash
# Benchmarks, in Release builds:
# - the token listing: 1,000 certificates and their keys through the module
#   and through SoftHSM2 holding the same certificates and keys, in the same
#   run, with both times, the floor (reading and parsing the certificate files
#   once), the ratios and whether the goals are met; the module in its strict
#   and in its compatible profile, the latter also with the public key it
#   adds per certificate, beside a SoftHSM2 token that holds those too, and
#   the cost per object listed. The certificate set and the SoftHSM2 tokens
#   are made on the first run and kept in build/bench/bench-cache/. Extra
#   arguments go to Google Benchmark.
# - the signature: C_Sign against the test signing service (so the test
#   variant of the module, in a build of its own), beside the floor of one
#   TLS 1.2 handshake and request on loopback.
# - multi-part signing: C_SignUpdate with CKM_SHA256_RSA_PKCS over 256 MiB
#   in 64 KiB parts and C_SignFinal against the test signing service, beside
#   `openssl dgst -sha256` of the same bytes: CPU times, and the peak
#   resident memory of signing 16 MiB and 256 MiB.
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
print(f"{'workload':<34}{'ombrelin':>10}{'softhsm2':>10}{'floor':>10}"
      f"{'ours/hsm':>10}{'ours/floor':>11}{'hsm/floor':>10}")
# Each row: the module's benchmark and SoftHSM2's beside it.
rows = [(w, w + "/ombrelin", w + "/softhsm2") for w in workloads] + [
    ("NssListing, compatible", "NssListing/ombrelin-compat", "NssListing/softhsm2-pub"),
    ("NssListingWithPublicKeys, compat.", "NssListingWithPublicKeys/ombrelin-compat",
     "NssListingWithPublicKeys/softhsm2-pub"),
]
for label, ours_name, hsm_name in rows:
    ours, hsm = median.get(ours_name), median.get(hsm_name)
    print(f"{label:<34}{ms(ours)}{ms(hsm)}{ms(floor)}  {ratio(ours, hsm)}   {ratio(ours, floor)}  {ratio(hsm, floor)}")

# Objects each listing reads: a certificate and a private key per
# certificate, and with public keys a third object.
objects = {"NssListing": 2000, "NssListingWithPublicKeys": 3000}
print("\nCost per object listed, in microseconds:")
print(f"  {'':<52}{'ombrelin':>10}{'softhsm2':>10}")
per_object = {}
for label, ours_name, hsm_name in [rows[0]] + rows[-2:]:
    count = objects[ours_name.split("/")[0]]
    ours, hsm = median.get(ours_name), median.get(hsm_name)
    per_object[ours_name] = ours * 1000 / count if ours else None
    cell = lambda v: f"{v * 1000 / count:10.3f}" if v else "         -"
    print(f"  {label + f' ({count:,} objects)':<52}{cell(ours)}{cell(hsm)}")

def goal(text, value, limit):
    if value is None:
        print(f"  {text}: not measured")
    else:
        print(f"  {text}: {value:.3f} (goal <= {limit}) {'met' if value <= limit else 'MISSED'}")

def quotient(a, b):
    return a / b if a and b else None

print("\nGoals:")
goal("NSS-style listing, strict profile, ours/SoftHSM2",
     quotient(median.get("NssListing/ombrelin"), median.get("NssListing/softhsm2")), 0.15)
goal("NSS-style listing, compatible profile, ours/SoftHSM2",
     quotient(median.get("NssListing/ombrelin-compat"), median.get("NssListing/softhsm2-pub")),
     0.15)
goal("NSS-style listing with public keys, compatible profile, ours/SoftHSM2",
     quotient(median.get("NssListingWithPublicKeys/ombrelin-compat"),
              median.get("NssListingWithPublicKeys/softhsm2-pub")), 0.15)
# The public keys may add their share of the listing and no more: per
# object, the compatible listing costs no more than the strict one.
goal("per object, compatible listing with public keys / strict listing",
     quotient(per_object.get("NssListingWithPublicKeys/ombrelin-compat"),
              per_object.get("NssListing/ombrelin")), 1.0)
issuer = median.get("IssuerSearch/ombrelin")
goal("issuer search, ours/floor", issuer / floor if issuer and floor else None, 1.0)
goal("load plus C_Initialize, ms", median.get("LoadAndInitialize/ombrelin"), 5.0)
PY

sign_dir="$root/build/bench-sign"
cmake -S "$root" -B "$sign_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DOMBRELIN_TEST_BUILD=ON >/dev/null
cmake --build "$sign_dir" -j"$(nproc)" --target sign_bench stream_sign_bench
"$sign_dir/bench/sign_bench" --benchmark_out="$sign_dir/sign.json" --benchmark_out_format=json "$@"

python3 - "$sign_dir/sign.json" <<'PY'
import json, sys

# With --benchmark_repetitions, the median stands for each benchmark.
def runs(path):
    out = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        out[b.get("run_name", b["name"])] = b
    return out

sign = runs(sys.argv[1])
floor = sign["BM_FloorHandshakeAndRequest"]
print("\nSignature, ratio to the floor (one TLS 1.2 handshake and request, context built once):")
print(f"  {'':<32} {'wall':>10} {'CPU':>10}  {'wall x':>8} {'CPU x':>8}")
for name in ("BM_FloorHandshakeAndRequest", "BM_SignAcceptedAtOnce", "BM_SignAcceptedAtOnceNotified"):
    b = sign[name]
    print(f"  {name:<32} {b['real_time']:8.3f}ms {b['cpu_time']:8.3f}ms"
          f"  x{b['real_time'] / floor['real_time']:7.2f} x{b['cpu_time'] / floor['cpu_time']:7.2f}")
waiting = sign["BM_SignTenWaitingThenAccepted/iterations:20"]
at_once = sign["BM_SignAcceptedAtOnce"]
per_query = (waiting["cpu_time"] - at_once["cpu_time"]) / 10
print(f"\n  CPU time per status query: {per_query:.3f} ms"
      f"  (x{per_query / floor['cpu_time']:.2f} the floor's CPU time)")

def goal(text, value, met, wanted):
    print(f"  {text}: {value:.3f} (goal {wanted}) {'met' if met else 'MISSED'}")

print("\nGoals (full handshakes as the test signing service counts them):")
first = waiting["full_handshakes_first_signature"]
later = waiting["full_handshakes_per_later_signature"]
goal("full handshakes, signature waiting ten polls", first, first == 1, "exactly 1")
goal("full handshakes per later signature", later, later == 0, "0")
goal("CPU per status query, x the floor's", per_query / floor["cpu_time"],
     per_query / floor["cpu_time"] <= 0.25, "<= 0.25")
paused = sign["BM_FloorAfterPause/iterations:40"]
print(f"    (each status query follows a pause; the floor after the same pause costs"
      f" {paused['cpu_time']:.3f} ms CPU: x{per_query / paused['cpu_time']:.2f} of that)")
goal("C_Sign answered at once, CPU x the floor's", at_once["cpu_time"] / floor["cpu_time"],
     at_once["cpu_time"] / floor["cpu_time"] <= 1.5, "<= 1.5")
PY

"$sign_dir/bench/stream_sign_bench"
