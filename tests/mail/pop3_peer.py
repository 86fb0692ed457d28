"""Peers for the POP3 tests, on 127.0.0.1; the first line of output is the port.

  pop3_peer.py silent             accepts connections and never answers
  pop3_peer.py drop UPSTREAM N    relays to 127.0.0.1:UPSTREAM and cuts the connection
                                  when the client asks for its (N+1)th message (RETR)
"""
import select
import socket
import sys
import time


def listener():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(8)
    print(s.getsockname()[1], flush=True)
    return s


def silent():
    s = listener()
    held = []
    while True:
        c, _ = s.accept()
        held.append(c)  # kept open, never answered


def drop(upstream, n):
    s = listener()
    while True:
        c, _ = s.accept()
        u = socket.create_connection(("127.0.0.1", upstream))
        retr = 0
        pending = b""
        live = True
        while live:
            r, _, _ = select.select([c, u], [], [], 30)
            if not r:
                break
            for sock in r:
                data = sock.recv(65536)
                if not data:
                    live = False
                    break
                if sock is c:
                    pending += data
                    while b"\n" in pending:
                        line, pending = pending.split(b"\n", 1)
                        if line.upper().startswith(b"RETR"):
                            retr += 1
                    if retr > n:
                        live = False
                        break
                    u.sendall(data)
                else:
                    c.sendall(data)
        c.close()
        u.close()


if __name__ == "__main__":
    if sys.argv[1] == "silent":
        silent()
    else:
        drop(int(sys.argv[2]), int(sys.argv[3]))
