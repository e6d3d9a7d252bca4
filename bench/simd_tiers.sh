#!/usr/bin/env bash
# The kanji code unit's rows on each SIMD tier: kanjicode_bench run with TORVANE_SIMD set
# per run, beside a second build of it (today's, say) when one is given, the two
# interleaved run by run; each row's median over the runs, in MB/s of CPU time (the
# machine is shared), and the ratio of ours to the other's.
#
#   bench/simd_tiers.sh OURS [OTHER]     (REPS runs each, 5; FILTER, a benchmark regex;
#                                         TIERS, the tiers to run, all by default)
set -euo pipefail
ours=${1:?usage: bench/simd_tiers.sh OURS_KANJICODE_BENCH [OTHER_KANJICODE_BENCH]}
other=${2:-}
reps=${REPS:-5}
filter=${FILTER:-kanjicode|validate}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

for rep in $(seq "$reps"); do
    for tier in ${TIERS:-scalar sse4 avx2 avx512}; do
        for who in ours other; do
            bin=$ours
            [ $who = other ] && bin=$other
            [ -n "$bin" ] || continue
            TORVANE_SIMD=$tier "$bin" --benchmark_filter="$filter" --benchmark_min_time=0.2 \
                --benchmark_format=json >"$out/$who-$tier-$rep.json" 2>/dev/null
        done
    done
done

python3 - "$out" "${TIERS:-scalar sse4 avx2 avx512}" <<'PY'
import glob, json, os, statistics, sys
out = sys.argv[1]
asked = sys.argv[2].split()
rows = {}   # (tier, name, who) -> [MB/s]
for path in glob.glob(os.path.join(out, "*.json")):
    who, tier, _ = os.path.basename(path)[:-5].split("-")
    data = json.load(open(path))
    ran = data["context"].get("simd_tier")  # absent from a build that does not say it
    if ran is not None and ran != tier:
        continue  # the processor lacks the tier: the run fell back to another
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration" or "bytes_per_second" not in b:
            continue
        mbps = b["bytes_per_second"] / 1e6  # the library's rates are of CPU time
        rows.setdefault((tier, b["name"], who), []).append(mbps)
tiers = [t for t in ["scalar", "sse4", "avx2", "avx512"] if any(k[0] == t for k in rows)]
lacking = [t for t in asked if t not in tiers]
names = sorted({k[1] for k in rows}, key=lambda n: n)
print("%-34s %-7s %10s %10s %7s" % ("row", "tier", "ours MB/s", "other", "ratio"))
for name in names:
    for tier in tiers:
        o = rows.get((tier, name, "ours"))
        t = rows.get((tier, name, "other"))
        if not o:
            continue
        mo = statistics.median(o)
        if t:
            mt = statistics.median(t)
            print("%-34s %-7s %10.0f %10.0f %7.2f" % (name, tier, mo, mt, mo / mt))
        else:
            print("%-34s %-7s %10.0f" % (name, tier, mo))
if lacking:
    print("tiers this processor lacks: " + " ".join(lacking))
PY
