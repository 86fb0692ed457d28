"""TCP peers for the socket object's tests, printing their ports on one line:
HTTP (http.server, IPv4) HTTP (IPv6) SILENT CLOSER BYTES ECHO DRIP BULK

  HTTP    http.server answering GET / with a fixed page
  SILENT  accepts and never answers
  CLOSER  sends "partial line" without a line end and closes
  BYTES   sends the bytes 00 FF and closes
  ECHO    sends back every byte it gets
  DRIP    sends "x" every 0.2 s for 20 s, never a line end, then closes
  BULK    sends 20 MiB (bytes i * 7 % 251 of the stream), then closes
"""
import http.server
import socket
import sys
import threading
import time

PAGE = b"hello from the peer\r\nsecond line\r\n"


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def log_message(self, *args):
        pass


class Server6(http.server.ThreadingHTTPServer):
    address_family = socket.AF_INET6


def listener(handler, family=socket.AF_INET, host="127.0.0.1"):
    ls = socket.socket(family)
    ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ls.bind((host, 0))
    ls.listen(8)

    def loop():
        while True:
            c, _ = ls.accept()
            threading.Thread(target=handler, args=(c,), daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()
    return ls.getsockname()[1]


def silent(c):
    time.sleep(60)
    c.close()


def closer(c):
    c.sendall(b"partial line")
    c.close()


def some_bytes(c):
    c.sendall(b"\x00\xff")
    c.close()


def drip(c):
    try:
        for _ in range(100):
            c.sendall(b"x")
            time.sleep(0.2)
    except OSError:
        pass
    c.close()


BULK = bytes(i * 7 % 251 for i in range(251)) * (20 * 1024 * 1024 // 251 + 1)
BULK = BULK[:20 * 1024 * 1024]


def bulk(c):
    try:
        c.sendall(BULK)
    except OSError:
        pass
    c.close()


def echo(c):
    while True:
        b = c.recv(65536)
        if not b:
            break
        c.sendall(b)
    c.close()


if __name__ == "__main__":
    h4 = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=h4.serve_forever, daemon=True).start()
    try:
        h6 = Server6(("::1", 0), Handler)
        threading.Thread(target=h6.serve_forever, daemon=True).start()
        p6 = h6.server_address[1]
    except OSError:
        p6 = 0
    ports = [h4.server_address[1], p6, listener(silent), listener(closer), listener(some_bytes), listener(echo),
             listener(drip), listener(bulk)]
    print(" ".join(map(str, ports)), flush=True)
    while True:
        time.sleep(3600)
