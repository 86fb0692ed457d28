#!/usr/bin/env python3
"""HTTP peer for the fetch tests, on 127.0.0.1 only.

Prints one line "HTTP SILENT CLOSED [TLS]" with the ports of: a plain HTTP server, a
server that accepts connections and never answers, a port that nothing listens on, and
(when a certificate and key are given) an HTTPS server. Runs until killed, or ends by
itself after 120 seconds.

  /ok        200, body "hello from the peer\n"
  /big       200, a body of 300000 bytes ("0123456789" repeated)
  /missing   404, body "no such page\n"
  /redirect  302 to /ok;  /loop: 302 to itself
"""
import http.server
import socket
import ssl
import sys
import threading


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, code, body, headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/ok":
            self.send(200, b"hello from the peer\n")
        elif self.path == "/big":
            self.send(200, b"0123456789" * 30000)
        elif self.path == "/redirect":
            self.send(302, b"moved\n", [("Location", "/ok")])
        elif self.path == "/loop":
            self.send(302, b"again\n", [("Location", "/loop")])
        else:
            self.send(404, b"no such page\n")


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


def main():
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    serve(plain)
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(16)  # connections complete in the kernel; nothing is ever sent
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    closed_port = closed.getsockname()[1]
    closed.close()
    ports = [plain.server_address[1], silent.getsockname()[1], closed_port]
    if len(sys.argv) == 3:
        tls = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(sys.argv[1], sys.argv[2])
        tls.socket = ctx.wrap_socket(tls.socket, server_side=True)
        serve(tls)
        ports.append(tls.server_address[1])
    print(" ".join(map(str, ports)), flush=True)
    threading.Event().wait(120)


main()
