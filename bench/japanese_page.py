#!/usr/bin/env python3
# A Japanese HTML page in UTF-8 of about KIB KiB, shaped like a news page: a head with
# styles and scripts, navigation, then articles of headings, paragraphs with links and
# ruby, lists and tables, until the size is reached.
#
#   bench/japanese_page.py PATH KIB
import random, sys
path, kib = sys.argv[1], int(sys.argv[2])
rng = random.Random(1)
def jis(row, cell):
    return bytes((row | 0x80, cell | 0x80)).decode("euc_jp")
def words(n):
    out = []
    for _ in range(n):
        kind = rng.randrange(10)
        if kind < 4:
            out.append("".join(jis(0x24, rng.randint(0x21, 0x73)) for _ in range(rng.randint(1, 5))))
        elif kind < 8:
            out.append("".join(jis(rng.randint(0x30, 0x4E), rng.randint(0x21, 0x7E))
                               for _ in range(rng.randint(1, 3))))
        elif kind < 9:
            out.append("".join(jis(0x25, rng.randint(0x21, 0x76)) for _ in range(rng.randint(2, 5))))
        else:
            out.append(str(rng.randint(0, 9999)))
    return "".join(out)
def sentence():
    return words(rng.randint(4, 12)) + rng.choice(["。", "、", "」", "。"])
head = ['<!DOCTYPE html>\n<html lang="ja"><head><meta charset="utf-8">',
        "<title>" + words(4) + " - ニュース</title>",
        "<style>" + "".join(".c%d{margin:%dpx;color:#%06x}\n" % (i, i, i * 997) for i in range(300)) + "</style>",
        "<script>" + "".join("var v%d=%d;function f%d(){return v%d*2;}\n" % (i, i, i, i) for i in range(400)) + "</script>",
        "</head><body>",
        '<nav><ul>' + "".join('<li><a href="/cat/%d/">%s</a></li>' % (i, words(2)) for i in range(30)) + "</ul></nav>"]
body, size, n = [], sum(len(h.encode()) for h in head), 0
target = kib * 1024 - 64
while size < target:
    n += 1
    parts = ["<article><h2>" + words(3) + "</h2>"]
    for _ in range(rng.randint(2, 6)):
        text = "".join(sentence() for _ in range(rng.randint(2, 6)))
        if rng.randrange(3) == 0:
            text += '<a href="/news/%d.html">%s</a>' % (n, words(2))
        if rng.randrange(5) == 0:
            text += "<ruby>%s<rp>(</rp><rt>%s</rt><rp>)</rp></ruby>" % (words(1), words(1))
        parts.append("<p>" + text + "</p>\n")
    if rng.randrange(3) == 0:
        parts.append("<ul>" + "".join("<li>" + sentence() + "</li>" for _ in range(4)) + "</ul>\n")
    if rng.randrange(4) == 0:
        parts.append("<table>" + "".join("<tr><td>%s</td><td>%d</td></tr>" % (words(2), i) for i in range(3)) + "</table>\n")
    parts.append("<script>track(%d);</script></article>\n" % n)
    chunk = "".join(parts)
    body.append(chunk)
    size += len(chunk.encode())
with open(path, "w", encoding="utf-8") as out:
    out.write("".join(head) + "".join(body) + "</body></html>\n")
