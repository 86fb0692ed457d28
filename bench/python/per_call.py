#!/usr/bin/python3
"""One call's cost through the yorozu module: 1 000 000 calls in a loop, the empty
loop's time taken off; prints the results of the last call on stdout and
"method_ms NS" (ns a call) on stderr, for bench/run.sh.

    per_call.py BUILD_DIR|- IsNum|CodePage

With "-" the same loop runs over plain Python doing the same work (the peer).
"""

import os
import sys
import time

build, what = sys.argv[1], sys.argv[2]
if build == "-":
    class Plain:
        CodePage = 932

        @staticmethod
        def IsNum(s):
            return 1 if s.isascii() and s.isdigit() else 0
    y = Plain()
else:
    sys.path.insert(0, os.path.join(build, "out", "python"))
    import yorozu
    y = yorozu.Dispatch("Yorozu")

n = 1_000_000
r = range(n)
t = time.perf_counter()
for _ in r:
    pass
empty = time.perf_counter() - t
if what == "IsNum":
    t = time.perf_counter()
    for _ in r:
        v = y.IsNum("123")
else:
    t = time.perf_counter()
    for _ in r:
        v = y.CodePage
d = time.perf_counter() - t
print(v)
print("method_ms", round((d - empty) / n * 1e9, 1), file=sys.stderr)
