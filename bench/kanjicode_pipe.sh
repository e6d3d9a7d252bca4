#!/usr/bin/env bash
# kanjicode beside glibc iconv and ICU's uconv on one generated Japanese file, in the same
# run: each conversion read from the file named and from `cat FILE |`, wall time,
# throughput and peak memory (max RSS) of each, and the ratio of the wall times ours over
# the faster peer's (below 1: ours is faster).
#
#   bench/kanjicode_pipe.sh [BUILD_DIR] [MIB]
#
# BUILD_DIR holds tools/kanjicode (default build-bench, a Release build); MIB is the
# file's size in MiB (default 64). RUNS (default 3) rounds each, alternating; the
# medians are shown. ENDS (lf or crlf; lf by default) sets the line ends.
set -euo pipefail

build=${1:-build-bench}
mib=${2:-64}
runs=${RUNS:-3}
ends=${ENDS:-lf}
[[ $ends =~ ^(crlf|lf)$ ]] || { echo "ENDS must be crlf or lf: $ends" >&2; exit 2; }

tool=$build/tools/kanjicode
[[ -x $tool ]] || { echo "no $tool: build the kanjicode target in $build first" >&2; exit 2; }
[[ $mib =~ ^[1-9][0-9]*$ ]] || { echo "MIB must be a whole number of MiB: $mib" >&2; exit 2; }
for program in python3 iconv uconv; do
    command -v "$program" >/dev/null || { echo "$program is missing: run scripts/install-deps" >&2; exit 2; }
done
source "$(dirname "$0")/lib.sh" kanjicode-pipe

# The same Japanese text in each code, MIB MiB of it.
for code in euc sjis jis utf8; do
    python3 "$(dirname "$0")/japanese_text.py" "$work/$code" "$mib" "$code" "$ends"
done

# One measured run: appends "wall maxrss_kib" to the file named first. GNU time gives
# the peak memory; the wall time is taken to the nanosecond around it.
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

# options (several joined by commas), input, iconv's names of the input's code and of
# the target. The peers are told the input's code; the rows with -W tell it kanjicode
# too, which then need not read UTF-8 to its end to know it for UTF-8.
rows=(
    "-s euc EUC-JP SHIFT_JIS"
    "-e sjis SHIFT_JIS EUC-JP"
    "-j euc EUC-JP ISO-2022-JP"
    "-j sjis SHIFT_JIS ISO-2022-JP"
    "-s jis ISO-2022-JP SHIFT_JIS"
    "-e jis ISO-2022-JP EUC-JP"
    "-w euc EUC-JP UTF-8"
    "-w sjis SHIFT_JIS UTF-8"
    "-s utf8 UTF-8 SHIFT_JIS"
    "-e utf8 UTF-8 EUC-JP"
    "-W,-s utf8 UTF-8 SHIFT_JIS"
    "-W,-e utf8 UTF-8 EUC-JP"
)

# The outputs that iconv writes the same way are checked against it once.
for row in "${rows[@]}"; do
    read -r option input from to <<<"$row"
    IFS=, read -ra options <<<"$option"
    [[ $to == ISO-2022-JP ]] && continue
    if ! cmp -s <("$tool" "${options[@]}" "$work/$input") <(iconv -f "$from" -t "$to" "$work/$input"); then
        echo "kanjicode $option differs from iconv -f $from -t $to" >&2
        exit 1
    fi
done

cat "$work"/* >/dev/null # into the page cache
for ((k = 0; k < runs; ++k)); do
    for row in "${rows[@]}"; do
        read -r option input from to <<<"$row"
        IFS=, read -ra options <<<"$option"
        f=$work/$input
        tag=${option//[-,]/}-$input
        measure "$work/$tag.ours-file" "$tool" "${options[@]}" "$f"
        measure "$work/$tag.ours-pipe" sh -c 'f=$1; shift; cat "$f" | "$0" "$@"' "$tool" "$f" "${options[@]}"
        measure "$work/$tag.iconv-file" iconv -f "$from" -t "$to" "$f"
        measure "$work/$tag.iconv-pipe" sh -c 'cat "$2" | iconv -f "$0" -t "$1"' "$from" "$to" "$f"
        measure "$work/$tag.uconv-file" uconv -f "$from" -t "$to" "$f"
        measure "$work/$tag.uconv-pipe" sh -c 'cat "$2" | uconv -f "$0" -t "$1"' "$from" "$to" "$f"
    done
done

printf 'input: %d MiB generated Japanese text, %s line ends, median of %d runs; MB/s of the input\n\n' \
    "$mib" "$ends" "$runs"
printf '%-25s %-5s %8s %8s %9s   %8s %8s   %8s %8s   %7s\n' "" "" "ours s" "MB/s" "RSS MiB" \
    "iconv s" "MB/s" "uconv s" "MB/s" "ratio"
for row in "${rows[@]}"; do
    read -r option input from to <<<"$row"
    tag=${option//[-,]/}-$input
    for how in file pipe; do
        ow=$(median "$work/$tag.ours-$how" 1)
        orss=$(median "$work/$tag.ours-$how" 2)
        iw=$(median "$work/$tag.iconv-$how" 1)
        uw=$(median "$work/$tag.uconv-$how" 1)
        size=$(stat -c %s "$work/$input")
        awk -v name="kanjicode ${option//,/ } $input" -v how="$how" -v size="$size" -v ow="$ow" -v orss="$orss" \
            -v iw="$iw" -v uw="$uw" 'BEGIN {
            best = (uw > 0 && uw < iw) ? uw : iw
            printf "%-25s %-5s %8.3f %8.0f %9.1f   %8.3f %8.0f   %8.3f %8.0f   %7.2f\n", name, how,
                ow, (ow > 0 ? size / ow / 1e6 : 0), orss / 1024,
                iw, (iw > 0 ? size / iw / 1e6 : 0), uw, (uw > 0 ? size / uw / 1e6 : 0),
                (best > 0 ? ow / best : 0)
        }'
    done
done
echo
echo "ratio: wall time ours / the faster peer's (the goal: 0.33 or less for -s on EUC-JP, 0.2 for the rest)"
echo "From JIS and UTF-8 (valid UTF-8 so far), kanjicode reads a file to its end once before"
echo "converting it, and holds a pipe's input up to 8 MiB (the rest goes to a temporary file):"
echo "only the whole input tells whether it is UTF-8."
