"""Peers for the POP3 tests, on 127.0.0.1; the first line of output is the port.

  pop3_peer.py silent             accepts connections and never answers
  pop3_peer.py drop UPSTREAM N    relays to 127.0.0.1:UPSTREAM and cuts the connection
                                  when the client asks for its (N+1)th message (RETR)
  pop3_peer.py script CONFIG      a POP3 server of its own (RFC 1939) with the mailbox
                                  and the faults of the JSON file CONFIG (below)

CONFIG: {"user": U, "password": P, "messages": [{"uid": ID, "data": TEXT}, ...],
         "faults": [{"at": WHERE, "do": WHAT, ...}, ...], "renumber": BOOL, "dir": DIR}
TEXT is sent as it is (CR LF lines), dot-stuffed. Texts are Latin-1 (any byte value).
WHERE is "greeting" or a command with or without its argument ("RETR", "RETR 2");
each fault acts once, at the first match:
  err    answers "-ERR " + text
  ok     answers "+OK " + text (STLS: "text" may hold further lines, sent in one write)
  stall  answers nothing until the client closes
  drip   answers as usual, one byte every "rate" seconds
  drop   RETR: "+OK" and the first half of the message, then closes; else closes
  stall-data  RETR: "+OK" and the first half of the message, then stalls
  drip-data   RETR: "+OK" at once, the message one byte every "rate" seconds
  no-end RETR: the whole message without its terminating line, then closes
  lone-dot    RETR: a line of a lone "." (not stuffed) after the first line, then the
              rest of the message and its terminating line
  raw    LIST, UIDL: "+OK" and the given "lines"; STAT: "+OK " + text
  unlink RETR: removes DIR/.yz-* (the client's temporary files), then answers as usual
With "renumber", every session after the first starts with the first message gone, as
if another client had taken it: the others' numbers shift down.
STLS is refused unless a fault answers it. QUIT commits the deletions.
A connection whose first line is "XDUMP" gets the state and is not counted:
  sessions N / mailbox UID... / log CMD|CMD|... (one line per session, PASS masked)
Sessions are served one after another, so a dump sees every session before it whole.
"""
import glob
import json
import os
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


class Closed(Exception):
    pass


def stuffed(data):
    out = []
    for line in data.split(b"\r\n"):
        out.append(b"." + line if line.startswith(b".") else line)
    text = b"\r\n".join(out)
    return text if text.endswith(b"\r\n") or not text else text + b"\r\n"


class Server:
    def __init__(self, config):
        self.user = config.get("user", "mailuser")
        self.password = config.get("password", "secret")
        self.box = [(m["uid"], m["data"].encode("latin-1")) for m in config.get("messages", [])]
        self.faults = config.get("faults", [])
        self.renumber = config.get("renumber", False)
        self.dir = config.get("dir", "")
        self.logs = []

    def fault(self, where):
        for f in self.faults:
            at, w = f["at"].upper(), where.upper()
            if at == w or at == w.split(" ")[0]:
                self.faults.remove(f)
                return f
        return None

    def serve(self, c):
        self.c = c
        self.pending = b""
        first = True
        self.log = []
        self.logs.append(self.log)
        self.marked = set()
        self.logged_in = False
        self.user_ok = False
        try:
            if self.fault_reply("greeting", b"+OK fault server ready\r\n") is None:
                return
            while True:
                line = self.readline()
                if first and line == "XDUMP":
                    self.logs.pop()
                    self.dump()
                    return
                if first:
                    first = False
                    if self.renumber and len(self.logs) > 1 and self.box:
                        self.box.pop(0)
                verb = line.split(" ")[0].upper()
                arg = line[len(verb) + 1:]
                self.log.append("PASS ****" if verb == "PASS" else line)
                if not self.command(verb, arg):
                    return
        except Closed:
            return

    def dump(self):
        text = "sessions %d\nmailbox %s\n" % (len(self.logs), " ".join(u for u, _ in self.box))
        for log in self.logs:
            text += "log " + "|".join(log) + "\n"
        self.c.sendall(text.encode("latin-1"))

    def readline(self):
        while b"\n" not in self.pending:
            data = self.c.recv(65536)
            if not data:
                raise Closed()
            self.pending += data
        line, self.pending = self.pending.split(b"\n", 1)
        return line.rstrip(b"\r").decode("latin-1")

    def wait_close(self):
        end = time.time() + 60
        while time.time() < end:
            r, _, _ = select.select([self.c], [], [], 1)
            if r and not self.c.recv(65536):
                return

    def drip(self, data, rate):
        for i in range(len(data)):
            self.c.sendall(data[i:i + 1])
            time.sleep(rate)

    # Answers reply unless a fault at where says otherwise; None: the session is over.
    def fault_reply(self, where, reply, multi=None):
        f = self.fault(where)
        what = f["do"] if f else None
        if what == "err":
            self.c.sendall(b"-ERR " + f.get("text", "fault").encode("latin-1") + b"\r\n")
            return False
        if what == "ok":
            self.c.sendall(b"+OK " + f.get("text", "").encode("latin-1") + b"\r\n")
            return False
        if what == "stall":
            self.wait_close()
            return None
        if what == "drop":
            if multi is not None:
                self.c.sendall(reply + multi[:len(multi) // 2])
            return None
        if what == "unlink":
            for name in glob.glob(os.path.join(self.dir, ".yz-*")):
                os.unlink(name)
        if what == "raw":
            if where == "STAT":
                reply = b"+OK " + f["text"].encode("latin-1") + b"\r\n"
            else:
                multi = "".join(l + "\r\n" for l in f["lines"]).encode("latin-1") + b".\r\n"
        body = multi if multi is not None else b""
        if what == "drip":
            self.drip(reply + body, f.get("rate", 0.3))
        elif what == "drip-data":
            self.c.sendall(reply)
            self.drip(body, f.get("rate", 0.3))
        elif what == "stall-data":
            self.c.sendall(reply + body[:len(body) // 2])
            self.wait_close()
            return None
        elif what == "no-end":
            self.c.sendall(reply + body[:-3])
            return None
        elif what == "lone-dot":
            cut = body.index(b"\r\n") + 2
            self.c.sendall(reply + body[:cut] + b".\r\n" + body[cut:])
        else:
            self.c.sendall(reply + body)
        return True

    def listing(self, lines):
        return "".join(l + "\r\n" for l in lines).encode("latin-1") + b".\r\n"

    def message(self, arg):
        try:
            n = int(arg)
        except ValueError:
            return None
        if 1 <= n <= len(self.box) and n not in self.marked:
            return n
        return None

    def command(self, verb, arg):
        where = verb + (" " + arg if arg and verb != "PASS" and verb != "USER" else "")
        live = [(i + 1, u, d) for i, (u, d) in enumerate(self.box) if i + 1 not in self.marked]
        if verb == "QUIT":
            r = self.fault_reply(where, b"+OK bye\r\n")
            if r:
                for n in sorted(self.marked, reverse=True):
                    self.box.pop(n - 1)
            return False
        if verb == "STLS":
            f = self.fault(where)
            if f and f["do"] == "ok":
                self.c.sendall(b"+OK " + f.get("text", "").encode("latin-1") + b"\r\n")
                return True
            self.c.sendall(b"-ERR no TLS here\r\n")
            return True
        if verb == "CAPA":
            self.c.sendall(b"+OK\r\nUSER\r\nUIDL\r\n.\r\n")
            return True
        if not self.logged_in and verb not in ("USER", "PASS"):
            self.c.sendall(b"-ERR log in first\r\n")
            return True
        if verb == "USER":
            self.user_ok = arg == self.user
            return self.fault_reply(where, b"+OK\r\n") is not None
        if verb == "PASS":
            f_reply = b"+OK logged in\r\n" if self.user_ok and arg == self.password else b"-ERR [AUTH] no\r\n"
            r = self.fault_reply(where, f_reply)
            self.logged_in = r is True and f_reply.startswith(b"+OK")
            return r is not None
        if verb == "STAT":
            size = sum(len(d) for _, _, d in live)
            return self.fault_reply(where, b"+OK %d %d\r\n" % (len(live), size)) is not None
        if verb == "LIST" and not arg:
            return self.fault_reply(where, b"+OK\r\n", self.listing("%d %d" % (n, len(d)) for n, _, d in live)) is not None
        if verb == "UIDL" and not arg:
            return self.fault_reply(where, b"+OK\r\n", self.listing("%d %s" % (n, u) for n, u, _ in live)) is not None
        if verb == "RETR":
            n = self.message(arg)
            if n is None:
                self.c.sendall(b"-ERR no such message\r\n")
                return True
            return self.fault_reply(where, b"+OK\r\n", stuffed(self.box[n - 1][1]) + b".\r\n") is not None
        if verb == "DELE":
            n = self.message(arg)
            if n is None:
                self.c.sendall(b"-ERR no such message\r\n")
                return True
            r = self.fault_reply(where, b"+OK marked\r\n")
            if r:
                self.marked.add(n)
            return r is not None
        if verb in ("NOOP", "RSET"):
            if verb == "RSET":
                self.marked = set()
            self.c.sendall(b"+OK\r\n")
            return True
        self.c.sendall(b"-ERR unknown command\r\n")
        return True


def script(path):
    with open(path) as f:
        server = Server(json.load(f))
    s = listener()
    while True:
        c, _ = s.accept()
        try:
            server.serve(c)
        except OSError:
            pass
        finally:
            c.close()


if __name__ == "__main__":
    if sys.argv[1] == "silent":
        silent()
    elif sys.argv[1] == "script":
        script(sys.argv[2])
    else:
        drop(int(sys.argv[2]), int(sys.argv[3]))
