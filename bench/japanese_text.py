#!/usr/bin/env python3
# A 64 KiB block that reads like a Japanese page (kana, kanji, ASCII markup, lines
# ending in CODE's text mode, the block ending in a line end), in CODE with ENDS line
# ends, repeated to exactly MIB MiB, so no character is cut. Each code gets the same
# lines, as many as fit.
#
#   bench/japanese_text.py PATH MIB euc|sjis|jis|utf8 crlf|lf
import random, sys
path, mib, code, ends = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
codec = {"euc": "euc_jp", "sjis": "shift_jis", "jis": "iso2022_jp", "utf8": "utf-8"}[code]
end = b"\r\n" if ends == "crlf" else b"\n"
rng = random.Random(1)
def jis(row, cell):
    return bytes((row | 0x80, cell | 0x80)).decode("euc_jp")
tags = ["<P>", "<BR>", '<A HREF="/index.html">', "</A>", "<B>", "</B>", "<LI>"]
block, line = bytearray(), ""
while True:
    kind = rng.randrange(100)
    if kind < 40:
        line += "".join(jis(0x24, rng.randint(0x21, 0x73)) for _ in range(rng.randint(1, 6)))
    elif kind < 75:
        line += "".join(jis(rng.randint(0x30, 0x4E), rng.randint(0x21, 0x7E))
                        for _ in range(rng.randint(1, 4)))
    elif kind < 85:
        line += "".join(jis(0x25, rng.randint(0x21, 0x76)) for _ in range(rng.randint(2, 5)))
    elif kind < 95:
        line += rng.choice(tags)
    else:
        line += str(rng.randint(0, 99999))
    if len(line) > 35:
        encoded = line.encode(codec) + end
        line = ""
        if len(block) + len(encoded) > 65536 - 256:
            break
        block += encoded
dashes = 65536 - len(block) - len(b"<!-->") - 2 * len(end)
block += b"<!--" + b"-" * dashes + b">" + end + end
assert len(block) == 65536 and block.endswith(end)
with open(path, "wb") as out:
    for _ in range(mib * 16):
        out.write(block)
