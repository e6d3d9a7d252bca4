#!/usr/bin/env bash
# kanjicode -r --in-place on a tree of EUC-JP pages beside the shell loops people write
# for it: nkf --overwrite through find -exec, the same through GNU parallel, and an iconv
# loop that writes each file beside itself and renames it over. Each run gets a fresh
# copy of the tree (not timed); runs alternate (ours, then each peer, RUNS rounds); the
# medians are shown, with ours over each peer's, and the trees each writes are compared.
#
#   bench/kanjicode_tree.sh [BUILD_DIR] [FILES]
#
# BUILD_DIR holds tools/kanjicode (default build-bench, a Release build); FILES (3000)
# pages of 1-64 KiB, in directories of 100.
set -euo pipefail

build=${1:-build-bench}
files=${2:-3000}
runs=${RUNS:-5}
tool=$(realpath "$build/tools/kanjicode")
[[ -x $tool ]] || { echo "no $tool: build the kanjicode target in $build first" >&2; exit 2; }
[[ $files =~ ^[1-9][0-9]*$ ]] || { echo "FILES must be a whole number: $files" >&2; exit 2; }
for program in python3 iconv nkf parallel; do
    command -v "$program" >/dev/null || { echo "$program is missing: run scripts/install-deps" >&2; exit 2; }
done
source "$(dirname "$0")/lib.sh" kanjicode-tree

# One long page, cut at line ends into files of random sizes, each from its own place.
python3 "$(dirname "$0")/japanese_page.py" "$work/page.html" 1024
python3 - "$work" "$files" <<'PY'
import os, random, sys
work, files = sys.argv[1], int(sys.argv[2])
text = open(work + "/page.html", encoding="utf-8").read().encode("euc_jp", "replace")
rng = random.Random(5)
for i in range(files):
    d = os.path.join(work, "tree", "d%03d" % (i // 100))
    os.makedirs(d, exist_ok=True)
    start = text.find(b"\n", rng.randrange(len(text) - 70000)) + 1
    end = text.find(b"\n", start + rng.randint(1, 64) * 1024 - 200) + 1
    with open(os.path.join(d, "p%05d.html" % i), "wb") as f:
        f.write(text[start:end])
PY
bytes=$(du -sb "$work/tree" | cut -f1)

seconds() { # COMMAND...: the wall time of one run
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}
fresh() { rm -rf "$work/$1" && cp -a "$work/tree" "$work/$1"; }

ours() { "$tool" -w -r -q --in-place "$work/ours"; }
ours1() { "$tool" -w -r -q --in-place -P 1 "$work/ours1"; }
nkf_find() { find "$work/nkf" -type f -exec nkf -E -w --overwrite {} +; }
nkf_parallel() { find "$work/parallel" -type f -print0 | parallel -0 -X nkf -E -w --overwrite; }
iconv_loop() {
    find "$work/iconv" -type f -exec sh -c \
        'for f; do iconv -f EUC-JP -t UTF-8 "$f" >"$f.new" && mv "$f.new" "$f"; done' sh {} +
}
names=(ours ours1 nkf_find nkf_parallel iconv_loop)
dirs=(ours ours1 nkf parallel iconv)
for name in "${names[@]}"; do : >"$work/time-$name"; done
for ((run = 0; run < runs; run++)); do
    for i in "${!names[@]}"; do
        fresh "${dirs[i]}"
        seconds "${names[i]}" >>"$work/time-${names[i]}"
    done
done
# Every page is JIS X 0208 text: each program writes the same UTF-8.
for d in ours1 nkf parallel iconv; do
    diff -rq "$work/ours" "$work/$d" >/dev/null || echo "note: the tree $d writes differs from ours" >&2
done

o=$(median <"$work/time-ours")
printf '%s files, %s MiB of EUC-JP pages, -r --in-place to UTF-8, %s cores, median of %s runs\n' \
    "$files" "$((bytes >> 20))" "$(nproc)" "$runs"
printf '%-36s %9s %7s\n' "program" "seconds" "ours/it"
for name in "${names[@]}"; do
    t=$(median <"$work/time-$name")
    printf '%-36s %9s %7.3f\n' "$name" "$t" "$(awk -v a="$o" -v b="$t" 'BEGIN { print a / b }')"
done
