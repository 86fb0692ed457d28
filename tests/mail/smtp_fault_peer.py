#!/usr/bin/python3
"""A misbehaving SMTP server for the mail tests, on 127.0.0.1 only.

  smtp_fault_peer.py DIR CERT KEY

Prints one line of JSON, {"MODE": PORT, ...}: one listening port for each way of
misbehaving below. Every connection speaks ordinary SMTP (EHLO offering STARTTLS and,
after it, AUTH PLAIN LOGIN, accepting any login) until the point its mode names:
  drop-after-data     reads the mail up to its final "." and closes without a reply
  stall-after-data    reads the mail up to its final "." and never replies
  stall-in-data       answers DATA with 354, then reads nothing more
  stall-connect       never completes a TCP connect (a full backlog that is never accepted)
  stall-greeting      never sends its greeting
  stall-ehlo          never answers EHLO
  stall-mail          never answers MAIL FROM
  stall-auth          never answers AUTH (after STARTTLS)
  stall-handshake     answers STARTTLS with 220, then never starts the TLS handshake
  drip-greeting       sends its greeting one byte a second
  drip-mail           sends its reply to MAIL FROM one byte a second
  starttls-454        answers STARTTLS with "454 4.7.0 TLS not available now"
  long-reply          answers EHLO with a 10 MB reply line
  stall-quit          delivers the mail (250), then never answers QUIT
  slow                sends its greeting and each reply up to AUTH's after 2 seconds (each
                      in time, all together more than a few), then delivers
  slow-tls            the same over implicit TLS
Each final "." received is counted: a line "MODE" is appended to DIR/data.log. A held
connection stays open until the client closes it. Runs until killed, or 300 seconds.
"""
import json
import os
import socket
import ssl
import sys
import threading
import time

MODES = ["drop-after-data", "stall-after-data", "stall-in-data", "stall-greeting", "stall-ehlo", "stall-mail",
         "stall-auth", "stall-handshake", "drip-greeting", "drip-mail", "starttls-454", "long-reply", "stall-quit",
         "slow", "slow-tls"]  # and stall-connect, a listener of its own


class Closed(Exception):
    pass


class Conn:
    def __init__(self, sock, delay=0):
        self.sock = sock
        self.buf = b""
        self.delay = delay

    def send(self, data):
        time.sleep(self.delay)
        self.sock.sendall(data)

    def line(self):
        while b"\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise Closed()
            self.buf += chunk
            if len(self.buf) > 1 << 20:
                raise Closed()
        line, self.buf = self.buf.split(b"\n", 1)
        return line.rstrip(b"\r")


def hold(conn):
    """Keeps the connection open without a word until the client closes it."""
    try:
        while conn.sock.recv(65536):
            pass
    except OSError:
        pass


def drip(conn, reply):
    for i in range(len(reply)):
        conn.send(reply[i:i + 1])
        time.sleep(1)


def session(mode, sock, ctx, directory):
    conn = Conn(sock, 2 if mode.startswith("slow") else 0)
    tls = mode == "slow-tls"
    if tls:
        conn.sock = ctx.wrap_socket(sock, server_side=True)
    if mode == "stall-greeting":
        return hold(conn)
    greeting = b"220 faults.test.invalid ESMTP ready\r\n"
    if mode == "drip-greeting":
        drip(conn, greeting)
    else:
        conn.send(greeting)
    while True:
        line = conn.line()
        verb = line.split(b" ", 1)[0].upper()
        if verb in (b"EHLO", b"HELO"):
            if mode == "stall-ehlo":
                return hold(conn)
            if mode == "long-reply":
                conn.send(b"250 " + b"x" * (10 << 20) + b"\r\n")
                return hold(conn)
            conn.send(b"250-faults.test.invalid\r\n" + (b"250 AUTH PLAIN LOGIN\r\n" if tls else b"250 STARTTLS\r\n"))
        elif verb == b"STARTTLS":
            if mode == "starttls-454":
                conn.send(b"454 4.7.0 TLS not available now\r\n")
                continue
            conn.send(b"220 go ahead\r\n")
            if mode == "stall-handshake":
                return hold(conn)
            conn.sock = ctx.wrap_socket(conn.sock, server_side=True)
            conn.buf = b""
            tls = True
        elif verb == b"AUTH":
            if mode == "stall-auth":
                return hold(conn)
            words = line.split()
            login = words[1:2] == [b"LOGIN"]
            if len(words) < 3:  # no initial answer: ask for it
                conn.send(b"334 VXNlcm5hbWU6\r\n" if login else b"334 \r\n")
                conn.line()
            if login:
                conn.send(b"334 UGFzc3dvcmQ6\r\n")
                conn.line()
            conn.send(b"235 2.7.0 accepted\r\n")
            conn.delay = 0
        elif verb == b"MAIL":
            if mode == "stall-mail":
                return hold(conn)
            if mode == "drip-mail":
                drip(conn, b"250 2.1.0 sender ok, go on\r\n")
                continue
            conn.send(b"250 sender ok\r\n")
        elif verb == b"RCPT":
            conn.send(b"250 recipient ok\r\n")
        elif verb == b"DATA":
            conn.send(b"354 go on\r\n")
            if mode == "stall-in-data":
                return time.sleep(300)
            while conn.line() != b".":
                pass
            with open(os.path.join(directory, "data.log"), "a") as f:
                f.write(mode + "\n")
            if mode == "drop-after-data":
                conn.sock.shutdown(socket.SHUT_RDWR)
                return
            if mode == "stall-after-data":
                return hold(conn)
            conn.send(b"250 queued\r\n")
        elif verb == b"QUIT":
            if mode == "stall-quit":
                return hold(conn)
            conn.send(b"221 bye\r\n")
            return
        else:
            conn.send(b"250 ok\r\n")


def serve(mode, listener, ctx, directory):
    def run(sock):
        try:
            session(mode, sock, ctx, directory)
        except (Closed, OSError, ssl.SSLError):
            pass
        finally:
            sock.close()

    while True:
        sock, _ = listener.accept()
        threading.Thread(target=run, args=(sock,), daemon=True).start()


def main():
    directory, cert, key = sys.argv[1:4]
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)
    ports = {}
    for mode in MODES:
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        ports[mode] = listener.getsockname()[1]
        threading.Thread(target=serve, args=(mode, listener, ctx, directory), daemon=True).start()
    # Connections beyond a full accept queue get no answer to their SYN: fill it.
    stalled = socket.socket()
    stalled.bind(("127.0.0.1", 0))
    stalled.listen(0)
    ports["stall-connect"] = stalled.getsockname()[1]
    fillers = []
    for _ in range(3):
        filler = socket.socket()
        filler.setblocking(False)
        try:
            filler.connect(("127.0.0.1", ports["stall-connect"]))
        except BlockingIOError:
            pass
        fillers.append(filler)
    time.sleep(0.2)
    print(json.dumps(ports), flush=True)
    time.sleep(300)


if __name__ == "__main__":
    main()
