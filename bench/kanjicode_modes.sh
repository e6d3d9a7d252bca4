#!/usr/bin/env bash
# kanjicode's newer modes beside the peers that do the same, on one generated 64 MiB
# file each, in the same run: JIS to UTF-8 (now a stream), UTF-16, line ends, the byte order
# mark, width folding and numeric references, against glibc iconv, ICU's uconv and nkf
# where each does the job. Runs alternate (ours, then each peer, RUNS rounds); the
# medians are shown, with ours over the fastest peer's (the goal: at most 0.25).
#
#   bench/kanjicode_modes.sh [BUILD_DIR] [MIB]
#
# BUILD_DIR holds tools/kanjicode (default build-bench, a Release build); MIB defaults to 64.
set -euo pipefail

build=${1:-build-bench}
mib=${2:-64}
runs=${RUNS:-5}
tool=$(realpath "$build/tools/kanjicode")
[[ -x $tool ]] || { echo "no $tool: build the kanjicode target in $build first" >&2; exit 2; }
[[ $mib =~ ^[1-9][0-9]*$ ]] || { echo "MIB must be a whole number of MiB: $mib" >&2; exit 2; }
for program in python3 iconv uconv nkf; do
    command -v "$program" >/dev/null || { echo "$program is missing: run scripts/install-deps" >&2; exit 2; }
done
source "$(dirname "$0")/lib.sh" kanjicode-modes

python3 "$(dirname "$0")/japanese_text.py" "$work/jis" "$mib" jis lf
python3 "$(dirname "$0")/japanese_text.py" "$work/utf8" "$mib" utf8 lf
{ printf '\xFF\xFE'; iconv -f UTF-8 -t UTF-16LE "$work/utf8"; } >"$work/utf16"
# Full-width ASCII and half-width katakana among the text, and numeric references.
python3 - "$work" "$mib" <<'PY'
import sys
work, mib = sys.argv[1], int(sys.argv[2])
line = "ＡＢＣ１２３　ｶﾞｷﾞﾊﾟ 日本語のテキスト &#x65E5;&#26412; abc\n".encode()
count = (mib << 20) // len(line)
with open(work + "/wide", "wb") as f:
    f.write(line * count)
PY

seconds() { # COMMAND...: the wall time of one run, output to /dev/null
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}

# name | ours | peer;peer;... (each peer "label=command")
rows=(
    "JIS to UTF-8|$tool -w $work/jis|iconv=iconv -f ISO-2022-JP -t UTF-8 $work/jis;uconv=uconv -f ISO-2022-JP -t UTF-8 $work/jis;nkf=nkf -J -w $work/jis"
    "UTF-16LE to UTF-8|$tool -w $work/utf16|iconv=iconv -f UTF-16 -t UTF-8 $work/utf16;uconv=uconv -f UTF-16 -t UTF-8 $work/utf16;nkf=nkf -W16L -w $work/utf16"
    "UTF-8 to UTF-16LE|$tool --to utf16le $work/utf8|iconv=iconv -f UTF-8 -t UTF-16 $work/utf8;uconv=uconv -f UTF-8 -t UTF-16LE --add-signature $work/utf8;nkf=nkf -W -w16L $work/utf8"
    "UTF-8, LF to CRLF|$tool -w --eol=crlf $work/utf8|nkf=nkf -W -w -Lw $work/utf8"
    "UTF-8 with a BOM|$tool -w --bom $work/utf8|nkf=nkf -W -w8 $work/utf8"
    "fold ASCII, UTF-8|$tool -w --fold=ascii $work/wide|nkf=nkf -W -w -x -Z0 $work/wide"
    "fold kana, UTF-8|$tool -w --fold=kana $work/wide|nkf=nkf -W -w $work/wide;uconv=uconv -f UTF-8 -t UTF-8 -x Halfwidth-Fullwidth $work/wide"
    "numeric refs to Shift_JIS|$tool -s --numeric-refs $work/wide|nkf=nkf -W -s -x --numchar-input $work/wide"
)
printf '%-28s %9s %9s %-6s %7s\n' "mode ($mib MiB)" "ours s" "peer s" "peer" "ratio"
for row in "${rows[@]}"; do
    IFS='|' read -r name ours peers <<<"$row"
    IFS=';' read -r -a list <<<"$peers"
    : >"$work/ours"
    for peer in "${list[@]}"; do : >"$work/peer-${peer%%=*}"; done
    for ((run = 0; run < runs; run++)); do
        # shellcheck disable=SC2086
        seconds $ours >>"$work/ours"
        for peer in "${list[@]}"; do
            # shellcheck disable=SC2086
            seconds ${peer#*=} >>"$work/peer-${peer%%=*}"
        done
    done
    o=$(median <"$work/ours")
    best= bestName=
    for peer in "${list[@]}"; do
        p=$(median <"$work/peer-${peer%%=*}")
        if [[ -z $best ]] || awk -v a="$p" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$p bestName=${peer%%=*}
        fi
    done
    printf '%-28s %9s %9s %-6s %7.3f\n' "$name" "$o" "$best" "$bestName" "$(awk -v a="$o" -v b="$best" 'BEGIN { print a / b }')"
done
