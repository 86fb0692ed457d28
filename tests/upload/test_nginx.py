"""The upload page as deployed: nginx (the package's nginx-site.conf, on a private
configuration and a free loopback port, stopped by its PID) in front of gunicorn
(gunicorn.conf.py). Bodies up to the page's 16 MiB are answered and larger ones refused
with 413 by nginx; no upload is kept once answered; clients that send their bodies
slowly hold neither gunicorn nor nginx from answering GET /."""

import http.client
import os
import re
import socket
import subprocess
import threading
import time
import urllib.parse

import pytest

from conftest import APP, need


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def site(upstream, port):
    """The package's site, listening on port and passing to upstream (host:port)."""
    with open(os.path.join(APP, "nginx-site.conf")) as f:
        text = f.read()
    text = re.sub(r"^\s*listen \[::\]:80;\n", "", text, flags=re.M)
    text = text.replace("listen 80;", f"listen 127.0.0.1:{port};")
    assert "127.0.0.1:8000" in text
    return text.replace("127.0.0.1:8000", upstream)


@pytest.fixture(scope="module")
def nginx(server, tmp_path_factory):
    program = need("nginx")
    work = tmp_path_factory.mktemp("nginx")
    port = free_port()
    temps = "\n".join(f"  {kind}_temp_path {work}/{kind};" for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    conf = work / "nginx.conf"
    conf.write_text(f"""
{"user root;" if os.geteuid() == 0 else ""}
daemon off;
master_process on;
worker_processes 1;
pid {work}/nginx.pid;
error_log {work}/error.log;
events {{ worker_connections 256; }}
http {{
  access_log off;
{temps}
{site(urllib.parse.urlsplit(server.url).netloc, port)}
}}
""")
    proc = subprocess.Popen([program, "-p", str(work), "-e", str(work / "error.log"), "-c", str(conf)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    try:
        url = f"http://127.0.0.1:{port}"
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and proc.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
        assert proc.poll() is None, (work / "error.log").read_text()
        yield url
    finally:
        proc.terminate()  # the master, by its PID: a fast shutdown of it and its worker
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def upload(url, size, tmp_path):
    """Posts a file of size bytes as the form does; (HTTP status, page)."""
    path = tmp_path / "file.txt"
    with open(path, "wb") as f:
        f.write(b"0123456789abcde\n" * (size // 16) + b"x" * (size % 16))
    r = subprocess.run([need("curl"), "-sS", "--max-time", "60", "-o", str(tmp_path / "page"), "-w", "%{http_code}",
                        "-F", "name=n", "-F", f"photo=@{path};filename=file.txt", url + "/upload"],
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    return int(r.stdout), (tmp_path / "page").read_bytes().decode("cp932", "replace")


@pytest.mark.parametrize("size, status", [(2_000_000, 200), (16_000_000, 200), (17_000_000, 413)],
                         ids=["2MB", "16MB", "17MB"])
def test_uploads_through_nginx(server, nginx, tmp_path, size, status):
    got, page = upload(nginx, size, tmp_path)
    assert got == status, page[:500]
    if status == 200:
        assert f'<td id="size">{size} バイト</td>' in page
        assert "0123456789abcde" in page
    # Former bug, mended in 3d0dddb: the page kept every upload.
    assert os.listdir(server.uploads) == [], "every saved upload is gone once answered"


def drip(url, stop, length=100):
    """A client that sends a body of length bytes, one byte a second, until stop is set."""
    parts = urllib.parse.urlsplit(url)
    with socket.create_connection((parts.hostname, parts.port), timeout=5) as s:
        s.sendall(b"POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                  b"Content-Length: %d\r\n\r\n" % length)
        for _ in range(length):
            if stop.wait(1):
                return
            try:
                s.sendall(b"x")
            except OSError:
                return


@pytest.mark.parametrize("front", ["gunicorn", "nginx"])
def test_slow_bodies_do_not_hold_the_form(server, nginx, front):
    # Former bug, mended in 3d0dddb: with sync workers two clients dripping a body kept
    # GET / waiting 30 s.
    url = server.url if front == "gunicorn" else nginx
    stop = threading.Event()
    clients = [threading.Thread(target=drip, args=(url, stop)) for _ in range(4)]
    for c in clients:
        c.start()
    try:
        time.sleep(1.5)  # every client is inside its body
        parts = urllib.parse.urlsplit(url)
        start = time.monotonic()
        conn = http.client.HTTPConnection(parts.hostname, parts.port, timeout=30)
        conn.request("GET", "/")
        answer = conn.getresponse()
        answer.read()
        elapsed = time.monotonic() - start
        conn.close()
        print(f"GET / through {front} beside 4 dripping clients: {elapsed:.3f} s")
        assert answer.status == 200
        assert elapsed < 3, f"GET / waited {elapsed:.1f} s behind slow clients"
        assert all(c.is_alive() for c in clients), "the slow clients are still sending"
    finally:
        stop.set()
        for c in clients:
            c.join(10)
