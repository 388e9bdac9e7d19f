# Answers the half-precision differential test with numpy's float16: for every 16-bit pattern
# its float64 bits, then for each double (16 hex digits a line on standard input) the float16
# pattern it rounds to. Run: python3 float16_oracle.py < IN > OUT
import sys

import numpy as np

patterns = np.arange(65536, dtype=np.uint32).astype(np.uint16).view(np.float16)
for bits in patterns.astype(np.float64).view(np.uint64):
    print("%016x" % bits)
with np.errstate(over="ignore"):
    for line in sys.stdin:
        line = line.strip()
        if line:
            d = np.array([int(line, 16)], dtype=np.uint64).view(np.float64)
            print("%04x" % d.astype(np.float16).view(np.uint16)[0])
