#!/usr/bin/env python3
"""Times the kanji conversion against nkf and glibc iconv on the same files, in one run.

    bench/kconv/kconv-vs-peers.py CORPUS [BUILD] [RUNS]

CORPUS holds ja.sjis, ja.eucjp, ja.jis, ja.utf8, ja.utf16le (the shared corpus of
/work/shared/bench/japanese-corpus.sh, about 100 MB each). BUILD is the build folder
(default build/), RUNS the runs of each timing (default 5); medians are printed.

Three timings per conversion, all from the page cache:
  ours/proc  KconvFile through the yorozu host, a whole process: map the file, convert,
             write the output to /dev/null (as the peers write theirs);
  nkf, iconv the peers as whole processes, output to /dev/null;
  ours/call  ConvertCode alone, in process (kconv_run), for reference.
MB/s are megabytes (10^6 bytes) of input per second; the ratios are ours/proc against
each peer. Then DetectCode in process on each file beside nkf --guess, and the peak
memory of KconvFile (/usr/bin/time -v).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

CASES = [
    # name, input file, intype, outtype, nkf options, iconv from, iconv to
    ("SJIS -> EUC-JP", "ja.sjis", 1, 2, ["-S", "-e"], "CP932", "EUC-JP-MS"),
    ("EUC-JP -> SJIS", "ja.eucjp", 2, 1, ["-E", "-s"], "EUC-JP-MS", "CP932"),
    ("SJIS -> JIS", "ja.sjis", 1, 3, ["-S", "-j"], "CP932", "ISO-2022-JP"),
    ("JIS -> SJIS", "ja.jis", 3, 1, ["-J", "-s"], "ISO-2022-JP", "CP932"),
    ("SJIS -> UTF-8", "ja.sjis", 1, 5, ["--ic=CP932", "--oc=UTF-8"], "CP932", "UTF-8"),
    ("UTF-8 -> SJIS", "ja.utf8", 5, 1, ["--ic=UTF-8", "--oc=CP932"], "UTF-8", "CP932"),
]


def timed(argv, stdin=None):
    with open(stdin, "rb") if stdin else open(os.devnull, "rb") as inp, \
            open(os.devnull, "wb") as out:
        t0 = time.perf_counter()
        subprocess.run(argv, stdin=inp, stdout=out, check=True)
        return time.perf_counter() - t0


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    corpus = sys.argv[1]
    build = sys.argv[2] if len(sys.argv) > 2 else "build"
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    out = os.path.join(build, "out")
    host, driver = os.path.join(out, "yorozu"), os.path.join(out, "kconv_run")
    registry = tempfile.NamedTemporaryFile(prefix="kconv-bench-registry-", delete=False).name
    os.environ["YOROZU_REGISTRY"] = registry
    subprocess.run([host, "register"], check=True, stdout=subprocess.DEVNULL)

    for name in {c[1] for c in CASES} | {"ja.utf16le"}:  # into the page cache
        with open(os.path.join(corpus, name), "rb") as f:
            while f.read(1 << 24):
                pass

    print(f"corpus {corpus}, median of {runs} runs, MB = 10^6 bytes of input")
    print(f"{'conversion':16} {'MB':>6} {'ours/proc':>10} {'nkf':>8} {'iconv':>8}"
          f" {'x nkf':>7} {'x iconv':>8} {'ours/call':>10}")
    for name, file, intype, outtype, nkf, frm, to in CASES:
        path = os.path.join(corpus, file)
        mb = os.path.getsize(path) / 1e6
        tools = {
            "ours": [host, "call", "Yorozu", "KconvFile", path, "/dev/null", str(outtype), str(intype)],
            "nkf": ["nkf", "-m0", "-x"] + nkf + [path],
            "iconv": ["iconv", "-f", frm, "-t", to, path],
        }
        times = {k: [] for k in tools}
        for _ in range(runs):  # interleaved, so that drift hits every tool alike
            for k, argv in tools.items():
                times[k].append(timed(argv))
        med = {k: statistics.median(v) for k, v in times.items()}
        call = subprocess.run([driver, "convert", str(intype), str(outtype), path, "-", str(runs)],
                              check=True, capture_output=True, text=True).stdout.split()
        rate = {k: mb / t for k, t in med.items()}
        print(f"{name:16} {mb:6.1f} {rate['ours']:10.1f} {rate['nkf']:8.1f} {rate['iconv']:8.1f}"
              f" {rate['ours'] / rate['nkf']:7.2f} {rate['ours'] / rate['iconv']:8.2f}"
              f" {float(call[1]):10.1f}")

    print()
    print(f"{'DetectCode':16} {'MB':>6} {'code':>5} {'MB/s':>8}   nkf --guess (MB/s)")
    for file in ["ja.sjis", "ja.eucjp", "ja.jis", "ja.utf8", "ja.utf16le", "ja.raw.utf8",
                 "app.log", "app.sjis.log"]:
        path = os.path.join(corpus, file)
        if not os.path.exists(path):
            continue
        mb = os.path.getsize(path) / 1e6
        code, _, rate = subprocess.run([driver, "detect", path, str(runs)], check=True,
                                       capture_output=True, text=True).stdout.split()
        t0 = time.perf_counter()
        guess = subprocess.run(["nkf", "--guess", path], capture_output=True, text=True).stdout.strip()
        t = time.perf_counter() - t0
        if code == "3":  # the walk stops at the first ESC it reaches
            with open(path, "rb") as f:
                rate = f"(ESC at byte {f.read(1 << 20).find(bytes([0x1b]))})"
        else:
            rate = f"{float(rate):.1f}"
        print(f"{file:16} {mb:6.1f} {code:>5} {rate:>8}   {guess} ({mb / t:.1f})")

    print()
    print("peak memory of KconvFile (maximum resident set size of the host process)")
    for name, file, intype, outtype, *_ in [CASES[0], CASES[4], CASES[5]]:
        path = os.path.join(corpus, file)
        with tempfile.TemporaryDirectory() as tmp:
            target = os.path.join(tmp, "out")
            r = subprocess.run(["/usr/bin/time", "-v", host, "call", "Yorozu", "KconvFile", path,
                                target, str(outtype), str(intype)],
                               capture_output=True, text=True, check=True)
            rss = next(l for l in r.stderr.splitlines() if "Maximum resident" in l).split()[-1]
            print(f"{name:16} input {os.path.getsize(path) / 1e6:6.1f} MB, output"
                  f" {os.path.getsize(target) / 1e6:6.1f} MB, peak {int(rss) / 1024:7.1f} MB")
    for leftover in (registry, registry + ".lock"):
        if os.path.exists(leftover):
            os.unlink(leftover)


if __name__ == "__main__":
    main()
