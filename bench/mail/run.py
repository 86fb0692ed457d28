#!/usr/bin/python3
"""Sending mail: SendMail (through the yorozu host, one process making every call)
against Python's smtplib + email composing and sending the same mails (one process),
and curl sending pre-composed files (one process a mail), to the same aiosmtpd sink on
127.0.0.1, side by side in one run: each round runs every tool once, in an order that
rotates. Whole processes, wall time; prints the medians of RUNS rounds, mails/s, MB/s
and the ratio peer time / our time (above 1: ours is faster). Then composition alone
(bench_mail_compose, in process) of a 50 MB attachment against Base64 alone and against
coreutils base64 (a whole process).

  bench/mail/run.py [BUILD_DIR] [RUNS]
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
out = os.path.abspath(os.path.join(build, "out"))
tmp = tempfile.mkdtemp(prefix="yzmail-bench-")
env = dict(os.environ, YOROZU_REGISTRY=os.path.join(tmp, "registry"))
subprocess.run([os.path.join(out, "yorozu"), "register"], env=env, check=True, capture_output=True)
sink = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "sink.py")], stdout=subprocess.PIPE)
port = int(sink.stdout.readline())

sys.path.insert(0, HERE)
from content import BODY, FROM, FROM_NAME, SUBJECT, TO, TO_NAME, message  # noqa: E402


def body_file():
    path = os.path.join(tmp, "body.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write(BODY)
    return path


def ours(count, attachment):
    argv = [os.path.join(out, "yorozu"), "call", "Yorozu", "CodePage", "i:65001"]
    args = ["s:127.0.0.1:%d" % port, "s:%s <%s>" % (TO_NAME, TO), "s:%s <%s>" % (FROM_NAME, FROM),
            "s:" + SUBJECT, "t@" + body_file(), "s:" + (attachment or "")]
    for _ in range(count):
        argv += ["+", "SendMail"] + args
    r = subprocess.run(argv, env=env, capture_output=True)
    assert r.returncode == 0 and not r.stdout.strip(), r.stdout[:300]


def python_smtplib(count, attachment):
    argv = ["/usr/bin/python3", os.path.join(HERE, "run_peer.py"), str(port), str(count)]
    subprocess.run(argv + ([attachment] if attachment else []), check=True)


def curl(count, composed):
    for _ in range(count):
        subprocess.run(["curl", "-s", "--url", "smtp://127.0.0.1:%d" % port, "--mail-from", FROM,
                        "--mail-rcpt", TO, "--upload-file", composed], check=True)


def measure(name, count, size, attachment):
    composed = os.path.join(tmp, name + ".eml")
    with open(composed, "wb") as f:
        m = message(attachment)
        f.write(m.as_bytes(policy=m.policy.clone(linesep="\r\n")))
    tools = [("SendMail", lambda: ours(count, attachment)),
             ("smtplib+email", lambda: python_smtplib(count, attachment)),
             ("curl (pre-composed)", lambda: curl(count, composed))]
    times = {t: [] for t, _ in tools}
    for r in range(runs):
        for k in range(len(tools)):
            tool, fn = tools[(k + r) % len(tools)]
            t0 = time.monotonic()
            fn()
            times[tool].append(time.monotonic() - t0)
    mine = statistics.median(times["SendMail"])
    print("%s (%d mails, %d rounds)" % (name, count, runs))
    for tool, _ in tools:
        med = statistics.median(times[tool])
        print("  %-22s %7.2f s  %7.1f mails/s  %7.1f MB/s  ratio %.2f"
              % (tool, med, count / med, count * size / 1e6 / med, med / mine))


try:
    with open(os.path.join(tmp, "report.bin"), "wb") as f:
        f.write(os.urandom(10 * 1000 * 1000))
    measure("2 KB mails", 500, 2048, None)
    measure("10 MB attachment", 20, 10 * 1000 * 1000, os.path.join(tmp, "report.bin"))
    big = os.path.join(tmp, "big.bin")
    with open(big, "wb") as f:
        f.write(os.urandom(50 * 1000 * 1000))
    print("composition alone, 50 MB attachment")
    subprocess.run([os.path.join(out, "bench_mail_compose"), big, tmp, str(max(runs, 3))], check=True)
    t = []
    for _ in range(max(runs, 3)):
        t0 = time.monotonic()
        with open(os.path.join(tmp, "b64"), "wb") as o:
            subprocess.run(["base64", "-w", "76", big], stdout=o, check=True)
        t.append(time.monotonic() - t0)
    med = statistics.median(t)
    print("coreutils base64 -w 76 (process)  %8.3f s  %8.1f MB/s" % (med, 50 / med))
finally:
    sink.send_signal(signal.SIGTERM)
    try:
        sink.wait(10)
    except subprocess.TimeoutExpired:
        sink.kill()
    shutil.rmtree(tmp, ignore_errors=True)
