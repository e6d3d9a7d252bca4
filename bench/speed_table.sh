#!/usr/bin/env bash
# The speed table in one run: each row is ours beside a peer on the same bytes on this
# machine, with the ratio ours/peer of wall time (lower is better) and peak memory.
#
#   bench/speed_table.sh [BUILD_DIR]      # a Release tree with torvane-get (build-bench)
#
# RUNS (default 7) interleaved runs a row; the medians are shown. The fetch rows are
# bench/fetch_vs_curl.sh's: a generated page from python3 http.server on 127.0.0.1,
# torvane-get -q beside curl -o /dev/null; the converter rows are bench/kanjicode_pipe.sh's.
set -euo pipefail

build=${1:-build-bench}
export RUNS=${RUNS:-7}
here=$(dirname "$0")

printf '%-44s %10s %10s %7s %12s %8s\n' "work" "ours s" "peer s" "ratio" "peak MiB" "x page"
fetch_row() { # LABEL CODE ENDS MIB
    local label=$1 code=$2 ends=$3 mib=$4 line
    line=$(ROW=1 CODE=$code ENDS=$ends "$here/fetch_vs_curl.sh" "$build" "$mib")
    read -r ours peer rss <<<"$line"
    awk -v l="$label" -v o="$ours" -v p="$peer" -v r="$rss" -v m="$mib" 'BEGIN {
        printf "%-44s %10.3f %10.3f %7.2f %12.1f %8.2f\n", l, o, p, (p > 0 ? o / p : 0), r / 1024, r / 1024 / m
    }'
}
fetch_row "torvane-get 256 MiB EUC-JP, CR LF (curl)" euc crlf 256
fetch_row "torvane-get 256 MiB EUC-JP, LF (curl)" euc lf 256
fetch_row "torvane-get 256 MiB Shift_JIS, LF (curl)" sjis lf 256
fetch_row "torvane-get 256 MiB JIS, LF (curl)" jis lf 256
fetch_row "torvane-get 16 MiB EUC-JP, LF (curl)" euc lf 16
fetch_row "torvane-get 16 MiB JIS, LF (curl)" jis lf 16

# The converter rows: kanjicode from a file and from a pipe beside iconv on 64 MiB.
echo
RUNS=$(((RUNS + 1) / 2)) "$here/kanjicode_pipe.sh" "$build" 64
