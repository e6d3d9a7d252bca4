#!/usr/bin/env bash
# The reply pipeline beside curl on large pages from a loopback Python http.server, in
# one run, interleaved: wall time and peak memory (max RSS) of each row, medians, and the
# ratio to its peer beside the goal.
#
#   bench/fetch_stream.sh [BUILD_DIR] [MIB]
#
# BUILD_DIR holds bench/fetch_stream (default build-bench); MIB is the page size in MiB
# (default 256). RUNS (default 3) rounds; ENDS (crlf or lf, default crlf) the pages' line
# ends. Rows: a UTF-8 page written as UTF-8 and an EUC-JP page as received (--raw), each
# beside curl -o /dev/null; EUC-JP and Shift_JIS pages decoded to UTF-8 beside the same;
# Shift_JIS to UTF-8 beside curl | iconv -f CP932 -t UTF-8; and the UTF-8 page sent in gzip,
# zstd and (with the brotli command) br, beside curl --compressed.
set -euo pipefail

build=${1:-build-bench}
mib=${2:-256}
runs=${RUNS:-3}
ends=${ENDS:-crlf}
[[ $ends =~ ^(crlf|lf)$ ]] || { echo "ENDS must be crlf or lf: $ends" >&2; exit 2; }
[[ $mib =~ ^[1-9][0-9]*$ ]] || { echo "MIB must be a whole number of MiB: $mib" >&2; exit 2; }
ours=$build/bench/fetch_stream
[[ -x $ours ]] || { echo "no $ours: build the fetch_stream target in $build first" >&2; exit 2; }
for program in python3 curl iconv gzip zstd; do
    command -v "$program" >/dev/null || { echo "$program is missing: run scripts/install-deps" >&2; exit 2; }
done
source "$(dirname "$0")/lib.sh" fetch-stream

# .html: served as text/html with no charset, so the body decides it.
for code in utf8 euc sjis; do
    python3 "$(dirname "$0")/japanese_text.py" "$work/$code.html" "$mib" "$code" "$ends"
done
# The UTF-8 page compressed, served with its Content-Encoding (serve_coded.py); br where
# the brotli command is installed.
gzip -6 -c "$work/utf8.html" >"$work/utf8.html.gz"
zstd -q -3 -c "$work/utf8.html" >"$work/utf8.html.zst"
command -v brotli >/dev/null && brotli -q 5 -c "$work/utf8.html" >"$work/utf8.html.br"
serve_work "$(dirname "$0")/serve_coded.py" # sets port and server
url=http://127.0.0.1:$port

# One measured run of a shell command line: appends "wall_s maxrss_kib" to the file.
measure() {
    local into=$1 start end
    start=$(date +%s%N)
    if ! /usr/bin/time -f '%M' -o "$work/time.out" bash -c "$2" >/dev/null 2>"$work/err.out"; then
        echo "failed: $2" >&2
        cat "$work/err.out" >&2
        exit 1
    fi
    end=$(date +%s%N)
    echo "$(((end - start) / 1000)) $(tail -n 1 "$work/time.out")" |
        awk '{ printf "%.6f %s\n", $1 / 1e6, $2 }' >>"$into"
}

# name, our command, the peer's name, its command, the goal (at most this ratio), tab-separated
rows=(
    "utf8 page, utf-8 out\t$ours $url/utf8.html utf8\tcurl -o /dev/null\tcurl -s -o /dev/null $url/utf8.html\t1.1"
    "euc page, raw\t$ours $url/euc.html raw\tcurl -o /dev/null\tcurl -s -o /dev/null $url/euc.html\t1.1"
    "euc page, utf-8 out\t$ours $url/euc.html utf8\tcurl -o /dev/null\tcurl -s -o /dev/null $url/euc.html\t1.5"
    "sjis page, utf-8 out\t$ours $url/sjis.html utf8\tcurl -o /dev/null\tcurl -s -o /dev/null $url/sjis.html\t1.5"
    "sjis page, utf-8 out\t$ours $url/sjis.html utf8\tcurl | iconv\tcurl -s $url/sjis.html | iconv -f CP932 -t UTF-8\t0.7"
    "utf8 page, gzip\t$ours $url/utf8.html.gz utf8\tcurl --compressed\tcurl -s --compressed -o /dev/null $url/utf8.html.gz\t1.1"
    "utf8 page, zstd\t$ours $url/utf8.html.zst utf8\tcurl --compressed\tcurl -s --compressed -o /dev/null $url/utf8.html.zst\t1.1"
)
if [[ -e $work/utf8.html.br ]]; then
    rows+=("utf8 page, br\t$ours $url/utf8.html.br utf8\tcurl --compressed\tcurl -s --compressed -o /dev/null $url/utf8.html.br\t1.1")
fi
for i in "${!rows[@]}"; do rows[$i]=$(printf '%b' "${rows[$i]}"); done
curl -s -o /dev/null "$url/utf8.html" # the pages in the page cache
for ((k = 0; k < runs; ++k)); do
    for i in "${!rows[@]}"; do
        IFS=$'\t' read -r _ mine _ theirs _ <<<"${rows[$i]}"
        measure "$work/ours.$i" "$mine"
        measure "$work/peer.$i" "$theirs"
    done
done

printf "pages: %d MiB with %s line ends from python3 http.server on 127.0.0.1, median of %d runs\n\n" \
    "$mib" "$ends" "$runs"
printf "%-22s %9s %9s  %-16s %9s %9s %7s %6s\n" "row" "ours s" "RSS MiB" "peer" "peer s" "RSS MiB" "ratio" "goal"
for i in "${!rows[@]}"; do
    IFS=$'\t' read -r name _ peer _ goal <<<"${rows[$i]}"
    ow=$(median "$work/ours.$i" 1)
    orss=$(median "$work/ours.$i" 2)
    pw=$(median "$work/peer.$i" 1)
    prss=$(median "$work/peer.$i" 2)
    awk -v n="$name" -v ow="$ow" -v or="$orss" -v p="$peer" -v pw="$pw" -v pr="$prss" -v g="$goal" 'BEGIN {
        r = pw > 0 ? ow / pw : 0
        printf "%-22s %9.3f %9.1f  %-16s %9.3f %9.1f %7.2f %6s %s%s\n", n, ow, or / 1024, p, pw, pr / 1024, r,
            "<=" g, (r <= g ? "met" : "MISSED"), (or < 32 * 1024 ? "" : "  (memory over 32 MiB)")
    }'
done
