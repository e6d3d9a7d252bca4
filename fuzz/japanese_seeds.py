#!/usr/bin/env python3
# Seeds for the kanji code fuzz target: the Japanese text of bench/japanese_text.py in
# each code, cut at lengths around every step width of the wide paths (16, 32, 64 and
# 96 bytes and their multiples) and from several starting points, so that the first
# inputs already reach every step and a character cut at each block boundary.
#
#   fuzz/japanese_seeds.py DIR
import os, subprocess, sys, tempfile
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
here = os.path.dirname(os.path.abspath(__file__))
lengths = sorted({w * k + d for w in (16, 32, 64, 96) for k in (1, 2, 3, 4)
                  for d in (-1, 0, 1)} | {500, 1000, 2000, 4000})
with tempfile.TemporaryDirectory() as tmp:
    for code in ("euc", "sjis", "jis", "utf8"):
        path = os.path.join(tmp, code)
        subprocess.run([sys.executable, os.path.join(here, "..", "bench", "japanese_text.py"),
                        path, "1", code, "crlf"], check=True)
        with open(path, "rb") as f:
            text = f.read(65536)
        for n in lengths:
            for start in (0, 1001):
                with open(os.path.join(out, f"{code}-{start}-{n}"), "wb") as f:
                    f.write(text[start:start + n])
