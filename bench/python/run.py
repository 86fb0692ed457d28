#!/usr/bin/python3
"""Times the yorozu module against the yorozu host and against Python's own tools, side
by side in one run: every round runs each contender once, in turn; the medians of the
rounds are printed with their ratios.

- 100 000 calls of CodePage, IsNum and MD5 of a short string through the module (in
  process), the same calls through the host (whole processes: one call a process, as
  scripts use it, and 1000 calls chained in one process), hashlib.md5, and a plain
  Python function doing IsNum's work.
- Kconv of 10 MB of Shift_JIS text to EUC-JP through the module, through the host (a
  whole process, file in and out), and with codecs: data.decode("cp932").encode("euc_jp").
- 64 Kconv calls of 1 MB by one thread and by 8 threads on 8 objects (in process): the
  interpreter lock is released during a call, so the threads run side by side.

    bench/python/run.py [BUILD_DIR] [ROUNDS]
"""

import hashlib
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../build"))
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
out = os.path.join(build, "out")
host = os.path.join(out, "yorozu")
sys.path.insert(0, os.path.join(out, "python"))
work = tempfile.mkdtemp(prefix="yorozu-pybench-")
os.environ["YOROZU_REGISTRY"] = os.path.join(work, "registry")
subprocess.run([host, "register"], check=True, stdout=subprocess.DEVNULL)

import yorozu  # noqa: E402  (after the registry is set up)

CALLS = 100_000
HOST_PROCESSES = 100  # one call each
CHAINED = 1000        # calls in one host process
TEXT = "abc"          # the short string
y = yorozu.Dispatch("Yorozu")


def plain_isnum(s):
    return 1 if s.isascii() and (s.isdigit() or not s) else 0


def loop(call):
    t = time.perf_counter()
    for _ in range(CALLS):
        call()
    return time.perf_counter() - t


def host_processes(words):
    t = time.perf_counter()
    for _ in range(HOST_PROCESSES):
        subprocess.run([host, "call", "Yorozu"] + words, check=True, stdout=subprocess.DEVNULL)
    return (time.perf_counter() - t) / HOST_PROCESSES


def host_chained(words):
    argv = [host, "call", "Yorozu"] + words
    for _ in range(CHAINED - 1):
        argv += ["+"] + words
    t = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return (time.perf_counter() - t) / CHAINED


assert y.MD5(TEXT) == hashlib.md5(TEXT.encode()).hexdigest()
assert y.IsNum("12345") == plain_isnum("12345") == 1

# 10 MB of Shift_JIS text (JIS X 0208 only, which both codecs map alike).
line = "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。ABC 123\r\n"
sjis = (line * (10 * 2**20 // len(line.encode("cp932")) + 1)).encode("cp932")[: 10 * 2**20]
sjis = sjis[: sjis.rfind(b"\r\n") + 2]
src = os.path.join(work, "in.txt")
dst = os.path.join(work, "out.txt")
with open(src, "wb") as f:
    f.write(sjis)
expected = sjis.decode("cp932").encode("euc_jp")
assert y.Kconv(sjis, 2, 1) == expected


def kconv_module():
    t = time.perf_counter()
    r = y.Kconv(sjis, 2, 1)
    t = time.perf_counter() - t
    assert len(r) == len(expected)
    return t


def kconv_host():
    t = time.perf_counter()
    subprocess.run([host, "call", "-o", dst, "Yorozu", "Kconv", "@" + src, "i:2", "i:1"], check=True,
                   stdout=subprocess.DEVNULL)
    return time.perf_counter() - t


def kconv_codecs():
    t = time.perf_counter()
    r = sjis.decode("cp932").encode("euc_jp")
    t = time.perf_counter() - t
    assert len(r) == len(expected)
    return t


# Parallel calls: 64 conversions of 1 MB, by one thread, and by 8 threads on 8 objects.
piece = sjis[: 2**20]
piece = piece[: piece.rfind(b"\r\n") + 2]
objects = [yorozu.Dispatch("Yorozu") for _ in range(8)]


def kconv_threads(count):
    def work(o, n):
        for _ in range(n):
            o.Kconv(piece, 2, 1)

    threads = [threading.Thread(target=work, args=(objects[i], 64 // count)) for i in range(count)]
    t = time.perf_counter()
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    return time.perf_counter() - t


contenders = {
    "module CodePage": lambda: loop(lambda: y.CodePage) / CALLS,
    "module IsNum": lambda: loop(lambda: y.IsNum("12345")) / CALLS,
    "module MD5": lambda: loop(lambda: y.MD5(TEXT)) / CALLS,
    "plain Python isnum()": lambda: loop(lambda: plain_isnum("12345")) / CALLS,
    "hashlib.md5": lambda: loop(lambda: hashlib.md5(TEXT.encode()).hexdigest()) / CALLS,
    "host CodePage, 1 call a process": lambda: host_processes(["CodePage"]),
    "host IsNum, 1 call a process": lambda: host_processes(["IsNum", "12345"]),
    "host MD5, 1 call a process": lambda: host_processes(["MD5", TEXT]),
    "host IsNum, 1000 calls a process": lambda: host_chained(["IsNum", "12345"]),
    "host MD5, 1000 calls a process": lambda: host_chained(["MD5", TEXT]),
    "Kconv 10 MB, module": kconv_module,
    "Kconv 10 MB, host": kconv_host,
    "Kconv 10 MB, codecs": kconv_codecs,
    "Kconv 64 x 1 MB, 1 thread": lambda: kconv_threads(1),
    "Kconv 64 x 1 MB, 8 threads": lambda: kconv_threads(8),
}
times = {name: [] for name in contenders}
for _ in range(rounds):
    for name, run in contenders.items():
        times[name].append(run())
median = {name: statistics.median(t) for name, t in times.items()}

print(f"median of {rounds} rounds, one run, interleaved; module figures are in process, host ones whole processes")
print(f"{'':36} {'per call':>12} {'calls/s':>12}")
for name in list(contenders)[:10]:
    m = median[name]
    print(f"{name:36} {m * 1e6:9.3f} us {1 / m:12,.0f}")
mb = len(sjis) / 2**20
for name in list(contenders)[10:]:
    m = median[name]
    size = mb if name.startswith("Kconv 10 MB") else 64 * len(piece) / 2**20
    print(f"{name:36} {m * 1e3:9.1f} ms {size / m:9.1f} MB/s")


def ratio(a, b):
    return median[b] / median[a]


print("ratios (above 1: the first is faster)")
for a, b in [("module IsNum", "plain Python isnum()"), ("module MD5", "hashlib.md5"),
             ("module IsNum", "host IsNum, 1 call a process"), ("module MD5", "host MD5, 1 call a process"),
             ("module CodePage", "host CodePage, 1 call a process"),
             ("module IsNum", "host IsNum, 1000 calls a process"),
             ("Kconv 10 MB, module", "Kconv 10 MB, codecs"), ("Kconv 10 MB, module", "Kconv 10 MB, host"),
             ("Kconv 64 x 1 MB, 8 threads", "Kconv 64 x 1 MB, 1 thread")]:
    print(f"  {a} vs {b}: {ratio(a, b):.2f}")
subprocess.run(["rm", "-rf", work])
