#!/usr/bin/env bash
# torvane-get --text against w3m -dump and lynx -dump on the same Japanese HTML pages
# (about 120 KiB and 16 MiB of UTF-8, bench/japanese_page.py) from a loopback Python
# http.server, in the same run, interleaved: wall time and peak memory (max RSS) of each,
# the medians, the ratios torvane/w3m beside the goals; then gumbo alone on the large
# page (bench/gumbo_parse), its peak memory less what holding the page takes.
#
#   bench/text_vs_dump.sh [BUILD_DIR]
#
# BUILD_DIR holds tools/torvane-get and bench/gumbo_parse (default build-bench). RUNS
# (default 5) rounds each; SIZES (default "120 16384") the pages' sizes in KiB.
set -euo pipefail

build=${1:-build-bench}
runs=${RUNS:-5}
sizes=${SIZES:-120 16384}
tool=$build/tools/torvane-get
gumbo=$build/bench/gumbo_parse
for program in "$tool" "$gumbo"; do
    [[ -x $program ]] || { echo "no $program: build torvane-get and gumbo_parse in $build first" >&2; exit 2; }
done
for program in python3 w3m lynx; do
    command -v "$program" >/dev/null || { echo "$program is missing: run scripts/install-deps bench" >&2; exit 2; }
done
source "$(dirname "$0")/lib.sh" text-vs-dump

for kib in $sizes; do
    python3 "$(dirname "$0")/japanese_page.py" "$work/page-$kib.html" "$kib"
done

serve_work # sets port and server

# One measured run: appends "wall_s maxrss_kib" to the file named first.
measure() {
    local into=$1 start end
    shift
    start=$(date +%s%N)
    if ! /usr/bin/time -f '%M' -o "$work/time.out" "$@" >/dev/null 2>"$work/err.out"; then
        echo "failed: $*" >&2
        cat "$work/err.out" >&2
        exit 1
    fi
    end=$(date +%s%N)
    echo "$(((end - start) / 1000)) $(tail -n 1 "$work/time.out")" |
        awk '{ printf "%.6f %s\n", $1 / 1e6, $2 }' >>"$into"
}

for kib in $sizes; do
    url=http://127.0.0.1:$port/page-$kib.html
    bytes=$(stat -c %s "$work/page-$kib.html")
    : >"$work/t.txt"
    : >"$work/w.txt"
    : >"$work/l.txt"
    "$tool" -q --text "$url" >/dev/null # the page in the page cache
    for ((k = 0; k < runs; ++k)); do
        measure "$work/t.txt" "$tool" -q --text "$url"
        measure "$work/w.txt" w3m -dump -O UTF-8 "$url"
        measure "$work/l.txt" lynx -dump -display_charset=UTF-8 "$url"
    done
    awk -v bytes="$bytes" -v runs="$runs" -v kib="$kib" \
        -v tw="$(median "$work/t.txt" 1)" -v tr="$(median "$work/t.txt" 2)" \
        -v ww="$(median "$work/w.txt" 1)" -v wr="$(median "$work/w.txt" 2)" \
        -v lw="$(median "$work/l.txt" 1)" -v lr="$(median "$work/l.txt" 2)" 'BEGIN {
        printf "page: %d bytes of Japanese HTML (UTF-8) from python3 http.server on 127.0.0.1, median of %d runs\n\n", bytes, runs
        printf "%-22s %10s %14s\n", "", "wall s", "max RSS MiB"
        printf "%-22s %10.3f %14.1f\n", "torvane-get --text", tw, tr / 1024
        printf "%-22s %10.3f %14.1f\n", "w3m -dump", ww, wr / 1024
        printf "%-22s %10.3f %14.1f\n", "lynx -dump", lw, lr / 1024
        printf "%-22s %10.2f %14.2f\n", "torvane/w3m", (ww > 0 ? tw / ww : 0), (wr > 0 ? tr / wr : 0)
        printf "%-22s %10.2f %14.2f\n", "torvane/lynx", (lw > 0 ? tw / lw : 0), (lr > 0 ? tr / lr : 0)
        goal = kib < 1024 ? 1.0 : 0.5
        printf "\ngoals:\n"
        printf "  wall time <= %.1f x w3m -dump:     %.2f x  %s\n", goal, (ww > 0 ? tw / ww : 0), (tw <= goal * ww ? "met" : "MISSED")
        # On a small page the program itself (Qt, ICU) is most of the peak.
        if (kib >= 1024)
            printf "  peak memory <= 8 x the page:     %.2f x  %s\n", tr * 1024 / bytes, (tr * 1024 <= 8 * bytes ? "met" : "MISSED")
        printf "\n"
    }'
done

# gumbo alone on the largest page: its peak less that of holding the page.
last=${sizes##* }
page=$work/page-$last.html
bytes=$(stat -c %s "$page")
: >"$work/g.txt"
: >"$work/h.txt"
for ((k = 0; k < runs; ++k)); do
    measure "$work/g.txt" "$gumbo" "$page"
    measure "$work/h.txt" "$gumbo" --hold "$page"
done
awk -v bytes="$bytes" -v gw="$(median "$work/g.txt" 1)" -v gr="$(median "$work/g.txt" 2)" \
    -v hr="$(median "$work/h.txt" 2)" 'BEGIN {
    printf "gumbo alone on the %d-byte page: %.3f s, max RSS %.1f MiB (%.2f x the page);\n", bytes, gw, gr / 1024, gr * 1024 / bytes
    printf "  its tree beyond holding the page: %.1f MiB (%.2f x the page)\n", (gr - hr) / 1024, (gr - hr) * 1024 / bytes
}'
