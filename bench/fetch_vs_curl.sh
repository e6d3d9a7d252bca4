#!/usr/bin/env bash
# torvane-get against curl on one large page from a loopback Python http.server, in the
# same run: wall time, CPU time (user+sys) and peak memory (max RSS) of each, and the
# ratios torvane/curl beside the goals.
#
# curl keeps nothing of the page, while torvane-get has to hold all of it. A third row
# shows what holding it costs here by itself: dd reading the page's size of zeros into
# one fresh buffer. On virtual machines that back guest memory lazily, that first touch
# can cost more than the whole transfer.
#
#   bench/fetch_vs_curl.sh [BUILD_DIR] [MIB]
#
# BUILD_DIR holds tools/torvane-get (default build-bench); MIB is the page size in MiB
# (default 256). RUNS (default 3) rounds each, alternating; the medians are shown. CODE
# (euc, sjis or jis; euc by default) and ENDS (crlf or lf; crlf by default) make the page.
set -euo pipefail

build=${1:-build-bench}
mib=${2:-256}
runs=${RUNS:-3}
code=${CODE:-euc}
ends=${ENDS:-crlf}
[[ $code =~ ^(euc|sjis|jis)$ ]] || { echo "CODE must be euc, sjis or jis: $code" >&2; exit 2; }
[[ $ends =~ ^(crlf|lf)$ ]] || { echo "ENDS must be crlf or lf: $ends" >&2; exit 2; }

tool=$build/tools/torvane-get
[[ -x $tool ]] || { echo "no $tool: build the torvane-get target in $build first" >&2; exit 2; }
[[ $mib =~ ^[1-9][0-9]*$ ]] || { echo "MIB must be a whole number of MiB: $mib" >&2; exit 2; }
for program in python3 curl; do
    command -v "$program" >/dev/null || { echo "$program is missing: run scripts/install-deps" >&2; exit 2; }
done
source "$(dirname "$0")/lib.sh" fetch-vs-curl

# A 64 KiB block that reads like a Japanese page (kana, kanji, ASCII markup, lines
# ending in CODE's text mode, the block ending in a line end), in CODE with ENDS line
# ends, repeated to exactly MIB MiB, so no character is cut.
python3 "$(dirname "$0")/japanese_text.py" "$work/page" "$mib" "$code" "$ends"
bytes=$((mib * 1024 * 1024))
[[ $(stat -c %s "$work/page") -eq $bytes ]] || { echo "page not made" >&2; exit 1; }

serve_work # sets port and server
url=http://127.0.0.1:$port/page

# One measured run: appends "wall cpu maxrss_kib" to the file named first. GNU time gives
# the CPU time and the peak memory; the wall time is taken to the nanosecond around it,
# as the 16 MiB pages take a few hundredths of a second.
measure() {
    local into=$1 start end
    shift
    start=$(date +%s%N)
    if ! /usr/bin/time -f '%U %S %M' -o "$work/time.out" "$@" >/dev/null 2>"$work/err.out"; then
        echo "failed: $*" >&2
        cat "$work/err.out" >&2
        exit 1
    fi
    end=$(date +%s%N)
    echo "$(((end - start) / 1000)) $(tail -n 1 "$work/time.out")" |
        awk '{ printf "%.6f %s %s\n", $1 / 1e6, $2 + $3, $4 }' >>"$into"
}

# The page is in the page cache after a first, unmeasured fetch.
curl --http1.0 -s -o /dev/null "$url"
: >"$work/torvane.txt"
: >"$work/curl.txt"
: >"$work/hold.txt"
for ((k = 0; k < runs; ++k)); do
    measure "$work/torvane.txt" "$tool" -q "$url"
    measure "$work/curl.txt" curl --http1.0 -s -o /dev/null "$url"
    measure "$work/hold.txt" dd if=/dev/zero of=/dev/null bs="${mib}M" count=1 status=none
done

# Median wall, CPU (user+sys) and peak RSS of each, then the ratios and the goals.
t_wall=$(median "$work/torvane.txt" 1)
t_cpu=$(median "$work/torvane.txt" 2)
t_rss=$(median "$work/torvane.txt" 3)
c_wall=$(median "$work/curl.txt" 1)
c_cpu=$(median "$work/curl.txt" 2)
c_rss=$(median "$work/curl.txt" 3)
h_wall=$(median "$work/hold.txt" 1)
h_cpu=$(median "$work/hold.txt" 2)
h_rss=$(median "$work/hold.txt" 3)

# ROW=1: one line for bench/speed_table.sh, "WALL CURL_WALL MAX_RSS_KIB".
if [[ ${ROW:-} == 1 ]]; then
    echo "$t_wall $c_wall $t_rss"
    exit 0
fi

awk -v mib="$mib" -v runs="$runs" -v code="$code" -v ends="$ends" -v tw="$t_wall" -v tc="$t_cpu" -v tr="$t_rss" \
    -v cw="$c_wall" -v cc="$c_cpu" -v cr="$c_rss" \
    -v hw="$h_wall" -v hc="$h_cpu" -v hr="$h_rss" 'BEGIN {
    body = mib * 1024 # KiB
    printf "page: %d MiB %s with %s line ends from python3 http.server on 127.0.0.1, median of %d runs\n\n", mib, code, ends, runs
    printf "%-12s %10s %10s %14s\n", "", "wall s", "cpu s", "max RSS MiB"
    printf "%-12s %10.3f %10.2f %14.1f\n", "torvane-get", tw, tc, tr / 1024
    printf "%-12s %10.3f %10.2f %14.1f\n", "curl", cw, cc, cr / 1024
    printf "%-12s %10.3f %10.2f %14.1f   (holding %d MiB, nothing else)\n", "dd", hw, hc, hr / 1024, mib
    printf "%-12s %10.2f %10.2f %14.2f\n", "torvane/curl", (cw > 0 ? tw / cw : 0), (cc > 0 ? tc / cc : 0), (cr > 0 ? tr / cr : 0)
    printf "\ntorvane-get beside the transfer plus holding the page (curl + dd): %.2f x\n", (cw + hw > 0 ? tw / (cw + hw) : 0)
    printf "\ngoals:\n"
    printf "  wall time <= 1.2 x curl:        %.2f x  %s\n", (cw > 0 ? tw / cw : 0), (tw <= 1.2 * cw ? "met" : "MISSED")
    printf "  peak memory <= 1.1 x body size: %.2f x  %s\n", tr / body, (tr <= 1.1 * body ? "met" : "MISSED")
}'
