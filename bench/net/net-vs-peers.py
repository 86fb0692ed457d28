#!/usr/bin/env python3
"""Times the FTP and socket objects against the established clients, in one run.

    bench/net/net-vs-peers.py [BUILD] [RUNS] [ROW...]

BUILD is the build folder (default build/), RUNS the runs of each timing (default 3;
the 500 MB rows are heavy, keep it small); ROW words pick the rows whose names hold
them (get, put, many, socket; default all). Everything runs on loopback against one
private vsftpd (as in tests/net) and a small Python sender for the socket row; every
timing is a whole process (the yorozu host, curl, lftp, nc, a Python ftplib script)
writing its output into the same temporary folder; the runs of one row are interleaved
and their medians printed with the ratios ours/peer (above 1: ours is faster).

Rows: GetFile and PutFile of a 500 MB binary file (curl, ftplib); a wildcard GetFile of
1000 small files (lftp mget, ftplib); the socket object reading 100 MB (nc).
"""
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

PY = "/usr/bin/python3"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def wait_port(port):
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), 1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit("server on port %d did not start" % port)


def timed(argv, env=None):
    t0 = time.perf_counter()
    subprocess.run(argv, check=True, env=env, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    return time.perf_counter() - t0


FTPLIB_GET = """
import ftplib, sys
f = ftplib.FTP(); f.connect("127.0.0.1", int(sys.argv[1])); f.login("anonymous", "x")
with open(sys.argv[3], "wb") as out:
    f.retrbinary("RETR " + sys.argv[2], out.write, 262144)
f.quit()
"""
FTPLIB_PUT = """
import ftplib, sys
f = ftplib.FTP(); f.connect("127.0.0.1", int(sys.argv[1])); f.login("anonymous", "x")
with open(sys.argv[2], "rb") as inp:
    f.storbinary("STOR " + sys.argv[3], inp, 262144)
f.quit()
"""
FTPLIB_MGET = """
import ftplib, os, sys
f = ftplib.FTP(); f.connect("127.0.0.1", int(sys.argv[1])); f.login("anonymous", "x")
for name in f.nlst(sys.argv[2]):
    with open(os.path.join(sys.argv[3], os.path.basename(name)), "wb") as out:
        f.retrbinary("RETR " + name, out.write)
f.quit()
"""
SENDER = """
import socket, sys
data = open(sys.argv[1], "rb")
ls = socket.socket(); ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(("127.0.0.1", int(sys.argv[2]))); ls.listen(4)
while True:
    c, _ = ls.accept()
    data.seek(0)
    try:
        c.sendfile(data)
    except OSError:  # the readiness probe closes at once
        pass
    c.close()
"""


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    only = [w.lower() for w in sys.argv[3:]]
    yorozu = os.path.join(build, "out", "yorozu")
    work = tempfile.mkdtemp(prefix="yznet-bench-")
    os.chmod(work, 0o755)
    procs = []
    try:
        root = os.path.join(work, "root")
        up = os.path.join(root, "up")
        many = os.path.join(root, "many")
        out = os.path.join(work, "out")
        for d in (root, up, many, out):
            os.mkdir(d)
        os.chmod(up, 0o777)
        big = os.path.join(root, "big.bin")
        with open(big, "wb") as f:
            for _ in range(500):
                f.write(os.urandom(1 << 20))
        local_big = os.path.join(work, "local.bin")
        shutil.copyfile(big, local_big)
        for i in range(1000):
            with open(os.path.join(many, "f%04d.txt" % i), "wb") as f:
                f.write(os.urandom(2000))
        sock_data = os.path.join(work, "sock.bin")
        with open(sock_data, "wb") as f:
            for _ in range(100):
                f.write(os.urandom(1 << 20))

        port = free_port()
        conf = os.path.join(work, "vsftpd.conf")
        with open(conf, "w") as f:
            f.write("listen=YES\nlisten_address=127.0.0.1\nlisten_port=%d\nbackground=NO\nseccomp_sandbox=NO\n"
                    "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=NO\nanon_root=%s\nwrite_enable=YES\n"
                    "anon_upload_enable=YES\nanon_other_write_enable=YES\nanon_umask=022\npasv_address=127.0.0.1\n"
                    "xferlog_enable=NO\nmax_per_ip=0\nmax_clients=0\n%s"
                    % (port, root, "" if os.getuid() == 0 else "run_as_launching_user=YES\n"))
        procs.append(subprocess.Popen(["/usr/sbin/vsftpd", conf]))
        wait_port(port)
        sport = free_port()
        procs.append(subprocess.Popen([PY, "-c", SENDER, sock_data, str(sport)]))
        wait_port(sport)

        env = dict(os.environ, YOROZU_REGISTRY=os.path.join(work, "registry"))
        subprocess.run([yorozu, "register"], check=True, env=env, stdout=subprocess.DEVNULL)
        svr = "127.0.0.1:%d:60" % port
        url = "ftp://127.0.0.1:%d" % port
        login = [yorozu, "call", "Yorozu.FTP", "Connect", svr, "anonymous", "x", "+"]

        def fresh(d):
            shutil.rmtree(d, ignore_errors=True)
            os.mkdir(d)
            return d

        def clear_up():
            for n in os.listdir(up):
                os.unlink(os.path.join(up, n))

        rows = [
            ("GetFile 500 MB", 500 << 20, "MB/s", [
                ("ours", lambda: timed(login + ["GetFile", "big.bin", os.path.join(out, "o.bin"), "i:1"], env)),
                ("curl", lambda: timed(["curl", "-s", "-o", os.path.join(out, "c.bin"), url + "/big.bin"])),
                ("ftplib", lambda: timed([PY, "-c", FTPLIB_GET, str(port), "big.bin", os.path.join(out, "p.bin")])),
            ]),
            ("PutFile 500 MB", 500 << 20, "MB/s", [
                ("ours", lambda: (clear_up(), timed(login + ["PutFile", local_big, "up", "i:1"], env))[1]),
                ("curl", lambda: (clear_up(), timed(["curl", "-s", "-T", local_big, url + "/up/c.bin"]))[1]),
                ("ftplib", lambda: (clear_up(), timed([PY, "-c", FTPLIB_PUT, str(port), local_big, "up/p.bin"]))[1]),
            ]),
            ("GetFile many/* (1000 files)", 1000, "files/s", [
                ("ours", lambda: timed(login + ["GetFile", "many/*", fresh(os.path.join(out, "o")), "i:1"], env)),
                ("lftp", lambda: timed(["lftp", "-e", "set cmd:interactive false; mget -O %s many/*; quit"
                                        % fresh(os.path.join(out, "l")), "-u", "anonymous,x", url])),
                ("ftplib", lambda: timed([PY, "-c", FTPLIB_MGET, str(port), "many", fresh(os.path.join(out, "p"))])),
            ]),
            ("Socket Read 100 MB", 100 * (1 << 20), "MB/s", [
                ("ours", lambda: timed([yorozu, "call", "-o", os.path.join(out, "s.bin"), "Yorozu.Socket", "Connect",
                                        "127.0.0.1", "i:%d" % sport, "i:60", "+", "Read2", "i:17"], env)),
                ("nc", lambda: timed(["sh", "-c", "nc -d 127.0.0.1 %d > %s" % (sport, os.path.join(out, "n.bin"))])),
            ]),
        ]
        print("%-28s %-7s %10s %10s   %s" % ("row", "tool", "median s", "rate", "ours/peer"))
        for name, amount, unit, tools in rows:
            if only and not any(w in name.lower() for w in only):
                continue
            times = {t: [] for t, _ in tools}
            for _ in range(runs):
                for t, fn in tools:
                    times[t].append(fn())
            med = {t: statistics.median(v) for t, v in times.items()}
            rate = lambda t: amount / med[t] / (1e6 if unit == "MB/s" else 1)
            for t, _ in tools:
                ratio = "" if t == "ours" else "%.2f" % (med[t] / med["ours"])
                print("%-28s %-7s %10.3f %10.1f %s  %s" % (name, t, med[t], rate(t), unit, ratio))
            if name.startswith("GetFile 500"):
                for f in ("o.bin", "c.bin", "p.bin"):
                    assert os.path.getsize(os.path.join(out, f)) == 500 << 20, f
            if name.startswith("GetFile many"):
                for d in ("o", "l", "p"):
                    assert len(os.listdir(os.path.join(out, d))) == 1000, d
            if name.startswith("Socket"):
                for f in ("s.bin", "n.bin"):
                    assert os.path.getsize(os.path.join(out, f)) == 100 << 20, f
            for n in os.listdir(out):
                p = os.path.join(out, n)
                shutil.rmtree(p) if os.path.isdir(p) else os.unlink(p)
    finally:
        for p in procs:
            p.terminate()
            p.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
