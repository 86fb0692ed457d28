"""Memory: objects are released, and a large byte array goes in and out without a
copy beyond the one the component's result needs. Each runs in a process of its own,
so that the figures are its own."""

import os
import subprocess
import sys
import textwrap

import pytest

pytestmark = pytest.mark.skipif(os.environ.get("YOROZU_SANITIZED") == "1",
                                reason="the sanitizer's bookkeeping distorts memory figures")


def run(script):
    r = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True,
                       text=True, env=os.environ, timeout=300)
    assert r.returncode == 0, r.stderr
    return [float(x) for x in r.stdout.split()]


def test_creating_and_dropping_100000_objects_leaves_memory_flat(tmp_path):
    before, after, left = run(f"""
        import glob, os, yorozu
        def rss():
            return int(open("/proc/self/statm").read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
        def objects(n):
            for i in range(n):
                y = yorozu.Dispatch("Yorozu")
                y.CodePage = 65001
                y.GetTempFile({str(tmp_path)!r})  # deleted at the object's last release
                y.Kconv
        objects(10000)
        before = rss()
        objects(100000)
        print(before, rss(), len(glob.glob({str(tmp_path)!r} + "/*")))
    """)
    assert left == 0
    assert after - before < 4 * 2**20, (before, after)


def test_a_100_mb_byte_array_in_and_out():
    size = 100 * 2**20
    base, peak, same = run(f"""
        import resource, yorozu
        y = yorozu.Dispatch("Yorozu")
        data = bytes(range(256)) * ({size} // 256)
        y.MidB(b"warm", 0)
        base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
        out = y.MidB(data, 0)
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
        print(base, peak, int(out == data))
    """)
    assert same == 1
    # The input is lent to the call; the component's result array and the bytes made
    # of it are the two copies. A copy of the input would make it three.
    assert peak - base < 2.5 * size, (base, peak)
