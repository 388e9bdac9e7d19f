#!/usr/bin/env python3
"""Writes box-filter resizes of premultiplied images made by Pillow, for menuicon_test.

Each case is one line: source width, height, target width, height, then the source pixels and
the resized pixels as 8-digit ARGB hex words. The images are random but seeded, premultiplied
(no colour channel above alpha), with fully transparent and fully opaque pixels mixed in.
"""
import random
import sys

from PIL import Image

# Whole-number reductions only: there both filters average whole source pixels. At other
# ratios this filter weighs the covered part of each source pixel, while Pillow's box weighs a
# source pixel wholly or not at all by where its centre falls, so the two differ by design.
CASES = [(32, 32, 16, 16), (64, 16, 16, 4), (3, 3, 1, 1), (12, 9, 4, 3), (40, 40, 8, 20),
         (6, 1, 3, 1), (48, 48, 16, 16), (20, 10, 5, 5), (16, 16, 16, 8), (9, 27, 3, 9)]


def pixel(rng):
    a = rng.choice([0, 255, rng.randrange(256)])
    return (rng.randrange(a + 1), rng.randrange(a + 1), rng.randrange(a + 1), a)


def main(out_path):
    rng = random.Random(51)
    lines = []
    for sw, sh, tw, th in CASES:
        src = [pixel(rng) for _ in range(sw * sh)]
        raw = b"".join(bytes(p) for p in src)
        img = Image.frombytes("RGBa", (sw, sh), raw)
        res = img.resize((tw, th), Image.Resampling.BOX)
        data = res.tobytes()
        dst = [tuple(data[i:i + 4]) for i in range(0, len(data), 4)]
        word = lambda p: "%02x%02x%02x%02x" % (p[3], p[0], p[1], p[2])
        lines.append(" ".join([str(sw), str(sh), str(tw), str(th)] + [word(p) for p in src] +
                              [word(p) for p in dst]))
    with open(out_path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
