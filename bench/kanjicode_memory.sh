#!/usr/bin/env bash
# Peak memory (max RSS) and TMPDIR use of kanjicode on inputs that never settle its code,
# beside glibc iconv doing the same pass: 256 MiB of ASCII (guessed, converted, from a
# pipe and from a file), /dev/zero and /dev/urandom (binary, streamed; cut by head -c),
# and a UTF-8 file (read to its end for its code, then again: nothing held).
#
#   bench/kanjicode_memory.sh [BUILD_DIR] [MIB]
#
# BUILD_DIR holds tools/kanjicode (default build); MIB is the size in MiB (default 256).
# Each row is run RUNS times (default 3), ours and iconv's alternating; medians are shown,
# with ours over iconv's. LIMIT_KIB (default 32768) is the bound a row must keep to.
set -euo pipefail

build=${1:-build}
mib=${2:-256}
runs=${RUNS:-3}
limit=${LIMIT_KIB:-32768}
tool=$(realpath "$build/tools/kanjicode")
[[ -x $tool ]] || { echo "no $tool: build the kanjicode target in $build first" >&2; exit 2; }
[[ $mib =~ ^[1-9][0-9]*$ ]] || { echo "MIB must be a whole number of MiB: $mib" >&2; exit 2; }
command -v iconv >/dev/null || { echo "iconv is missing" >&2; exit 2; }
source "$(dirname "$0")/lib.sh" kanjicode-memory
bytes=$((mib << 20))

head -c "$bytes" /dev/zero | tr '\0' 'a' >"$work/ascii"
python3 - "$work/utf8" "$bytes" <<'PY'
import sys
line = "日本語のテキスト、UTF-8 で。\n".encode()
with open(sys.argv[1], "wb") as f:
    f.write(line * (int(sys.argv[2]) // len(line)))
PY

# One run of COMMAND fed by FEED (none: no standard input): prints its peak RSS in KiB,
# and whether it wrote to TMPDIR: with the file size limit at 64 KiB, keeping anything
# there fails. The temporary file is unnamed, so this is how its use shows.
peak() {
    local feed=$1 command=$2
    bash -c "ulimit -f 64; trap '' XFSZ; ${feed:-true} | /usr/bin/time -f %M -o $work/time.out $command" \
        >/dev/null 2>"$work/err.out" || true
    echo "$(tail -n 1 "$work/time.out") $(grep -q 'temporary file' "$work/err.out" && echo used || echo none)"
}

# name | what feeds standard input | ours | iconv's
rows=(
    "--guess, ASCII from a pipe|cat $work/ascii|$tool --guess|iconv -f ASCII -t UTF-8"
    "--guess, ASCII file||$tool --guess $work/ascii|iconv -f ASCII -t UTF-8 $work/ascii"
    "-s, ASCII from a pipe|cat $work/ascii|$tool -s|iconv -f ASCII -t SHIFT_JIS"
    "-w, ASCII file||$tool -w $work/ascii|iconv -f ASCII -t UTF-8 $work/ascii"
    "-s, /dev/zero|head -c $bytes /dev/zero|$tool -s|iconv -f ASCII -t SHIFT_JIS"
    "-w, /dev/urandom|head -c $bytes /dev/urandom|$tool -w|iconv -c -f LATIN1 -t LATIN1"
    "-s, UTF-8 file||$tool -s $work/utf8|iconv -f UTF-8 -t SHIFT_JIS $work/utf8"
)
printf '%-30s %10s %10s %6s  %-7s %s\n' "row ($mib MiB)" "ours KiB" "iconv KiB" "ratio" "TMPDIR" "bounded"
status=0
for row in "${rows[@]}"; do
    IFS='|' read -r name feed ours peer <<<"$row"
    : >"$work/ours"
    : >"$work/peer"
    for ((run = 0; run < runs; run++)); do
        peak "$feed" "$ours" >>"$work/ours"
        peak "$feed" "$peer" >>"$work/peer"
    done
    o=$(cut -d' ' -f1 "$work/ours" | median)
    p=$(cut -d' ' -f1 "$work/peer" | median)
    t=$(grep -q used "$work/ours" && echo used || echo none)
    bounded=yes
    if ((${o%.*} > limit)) || [[ $t == used ]]; then
        bounded=NO
        status=1
    fi
    printf '%-30s %10s %10s %6.2f  %-7s %s\n' "$name" "$o" "$p" "$(awk -v a="$o" -v b="$p" 'BEGIN { print a / b }')" "$t" "$bounded"
done
exit "$status"
