#!/usr/bin/env python3
"""make-gallery.py DIR N [tiny]

Writes a gallery page DIR/gN/index.html linking N distinct images below DIR/gN/img/, as a
photo site does (links and inline images, some linked twice, a few pages and non-image files
around them). Sizes are log-uniform between 20 KiB and 500 KiB with 1.5 % of 2-5 MiB images,
or 2-20 KiB with "tiny" (many files: the cost per file shows). Seeded: the same N gives the
same bytes. Prints the folder name (gN or gN-tiny)."""
import math
import os
import random
import sys

root, n = sys.argv[1], int(sys.argv[2])
tiny = len(sys.argv) > 3 and sys.argv[3] == "tiny"
name = "g%d%s" % (n, "-tiny" if tiny else "")
rng = random.Random(20241215 + n + (1 if tiny else 0))
folder = os.path.join(root, name)
stamp = os.path.join(folder, ".complete")
if os.path.exists(stamp):
    print(name)
    sys.exit(0)
os.makedirs(os.path.join(folder, "img"), exist_ok=True)
KiB = 1024


def size_of(i):
    if tiny:
        return rng.randint(2 * KiB, 20 * KiB)
    if rng.random() < 0.015:
        return rng.randint(2048 * KiB, 5120 * KiB)
    return int(math.exp(rng.uniform(math.log(20 * KiB), math.log(500 * KiB))))


exts = [".jpg"] * 6 + [".png"] * 2 + [".jpeg", ".bmp"]
cards = []
for i in range(1, n + 1):
    rel = "img/p%05d%s" % (i, rng.choice(exts))
    with open(os.path.join(folder, rel), "wb") as f:
        f.write(rng.randbytes(size_of(i)))
    kind = rng.random()
    if kind < 0.4:
        cards.append('<div class="card"><a href="%s">Picture %d</a></div>' % (rel, i))
    elif kind < 0.8:
        cards.append('<div class="card"><img src="%s" alt="Picture %d"></div>' % (rel, i))
    else:
        cards.append('<div class="card"><a href="./%s"><img src="/%s/%s" width="160"></a></div>' % (rel, name, rel))
twice = ['<li><a href="%s">again</a></li>' % c.split('"')[3] for c in rng.sample(cards, max(2, n // 20)) if 'href="' in c]
page = ["<!DOCTYPE html>", '<html><head><meta charset="utf-8"><title>Gallery of %d</title>' % n,
        '<link rel="stylesheet" href="style.css"></head><body>', "<h1>Gallery</h1>",
        '<p><a href="page2.html">Next page</a> <a href="notes.txt">notes</a></p>'] + cards + ["<ul>"] + twice + \
       ["</ul></body></html>", ""]
with open(os.path.join(folder, "index.html"), "w") as f:
    f.write("\n".join(page))
for extra, text in (("page2.html", "<html><body><img src='img/other.jpg'></body></html>"),
                    ("notes.txt", "not a picture"), ("style.css", "body{margin:0}")):
    with open(os.path.join(folder, extra), "w") as f:
        f.write(text)
open(stamp, "w").close()
print(name)
