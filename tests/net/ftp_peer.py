"""FTP peers for the tests, on 127.0.0.1, each printing its port on the first line.

  ftp_peer.py pyftpd ROOT [--dos]   pyftpdlib, user "u" password "p", ROOT writable;
                                    --dos lists in the DOS/IIS form (SYST Windows_NT)
  ftp_peer.py recorder              a proxy that records each command line it gets
                                    (printed as "CMD <line>") and accepts every login
  ftp_peer.py bad MODE              a server that misbehaves in one way (see BAD below)
  ftp_peer.py slow MODE [CERT [DIR]] a server that drips or holds back one step of the
                                    session (see SLOW below); CERT (certificate and key
                                    in one file) serves AUTH TLS, DIR receives STOR
"""
import os
import socket
import sys
import threading
import time


def pyftpd(root, dos):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.filesystems import AbstractedFS
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    class DosFS(AbstractedFS):
        def format_list(self, basedir, listing, ignore_err=True):
            for name in listing:
                path = self.ftp2fs(self.fs2ftp(basedir + "/" + name))
                try:
                    st = self.lstat(path)
                except OSError:
                    continue
                stamp = time.strftime("%m-%d-%y  %I:%M%p", time.localtime(st.st_mtime))
                if self.isdir(path):
                    line = "%s       <DIR>          %s\r\n" % (stamp, name)
                else:
                    line = "%s %20d %s\r\n" % (stamp, st.st_size, name)
                yield line.encode("utf8", self.cmd_channel.unicode_errors)

    class Handler(FTPHandler):
        def ftp_SYST(self, line):
            self.respond("215 Windows_NT" if dos else "215 UNIX Type: L8")

    auth = DummyAuthorizer()
    auth.add_user("u", "p", root, perm="elradfmwMT")
    Handler.authorizer = auth
    if dos:
        Handler.abstracted_fs = DosFS
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.address[1], flush=True)
    server.serve_forever()


def serve(handler):
    ls = socket.socket()
    ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ls.bind(("127.0.0.1", 0))
    ls.listen(8)
    print(ls.getsockname()[1], flush=True)
    while True:
        c, _ = ls.accept()
        threading.Thread(target=handler, args=(c,), daemon=True).start()


def lines(f):
    while True:
        line = f.readline()
        if not line:
            return
        yield line.rstrip(b"\r\n").decode("latin-1")


def recorder(c):
    f = c.makefile("rb")
    c.sendall(b"220 recording proxy\r\n")
    for line in lines(f):
        print("CMD " + line, flush=True)
        verb = line.split(" ")[0].upper()
        answer = {"USER": "331 password please", "PASS": "230 logged in", "SITE": "220 connected",
                  "OPEN": "220 connected", "QUIT": "221 bye"}.get(verb, "200 ok")
        c.sendall(answer.encode() + b"\r\n")
        if verb == "QUIT":
            break
    c.close()


# Misbehaving servers. Each speaks well enough to log in, then fails in one way.
def bad(mode):
    def login(c, f):
        for line in lines(f):
            verb = line.split(" ")[0].upper()
            if verb == "USER":
                c.sendall(b"331 pass\r\n")
            elif verb == "PASS":
                c.sendall(b"230 in\r\n")
                return True
            else:
                c.sendall(b"530 login first\r\n")
        return False

    def handler(c):
        f = c.makefile("rb")
        try:
            if mode == "longline":  # a greeting line of 10 MB
                c.sendall(b"220 " + b"x" * (10 * 1024 * 1024) + b"\r\n")
            elif mode == "nocrlf":  # a greeting without a line end, then silence
                c.sendall(b"220 hello")
                time.sleep(30)
            elif mode == "notdigits":
                c.sendall(b"abc hello\r\n")
            else:
                c.sendall(b"220 ready\r\n")
                if not login(c, f):
                    return
                data = None
                for line in lines(f):
                    verb = line.split(" ")[0].upper()
                    if verb == "EPSV":
                        c.sendall(b"500 EPSV not understood\r\n")
                    elif verb == "PASV":
                        if mode == "pasv256":
                            c.sendall(b"227 Entering Passive Mode (127,0,0,1,256,10)\r\n")
                        elif mode == "pasvforeign":
                            c.sendall(b"227 Entering Passive Mode (192,0,2,1,4,1)\r\n")
                        elif mode == "pasvother":  # another loopback address, listening
                            data = socket.socket()
                            data.bind(("127.0.0.2", 0))
                            data.listen(1)
                            p = data.getsockname()[1]
                            c.sendall(("227 Entering Passive Mode (127,0,0,2,%d,%d)\r\n" % (p // 256, p % 256)).encode())
                        else:
                            data = socket.socket()
                            data.bind(("127.0.0.1", 0))
                            data.listen(1)
                            p = data.getsockname()[1]
                            c.sendall(("227 Entering Passive Mode (127,0,0,1,%d,%d)\r\n" % (p // 256, p % 256)).encode())
                    elif verb == "LIST" and mode == "garbage":
                        d, _ = data.accept()
                        c.sendall(b"150 here\r\n")
                        d.sendall(b"\x00\xff garbage\r\n\r\n-\r\n--- \r\n<DIR> \r\n" + b"z" * 5000 + b"\r\n1\r\n"
                                  b"-rw-r--r-- 1 0 0 3 Dec 1 00:00 ../escape.txt\r\n"
                                  b"-rw-r--r-- 1 0 0 3 Dec 1 00:00 /tmp/absolute.txt\r\n"
                                  b"12-01-26  00:00AM   3 ..\\dos-escape.txt\r\n"
                                  b"-rw-r--r-- 1 0 0 3 Dec 1 00:00 ..\r\n")
                        d.close()
                        c.sendall(b"226 done\r\n")
                    elif verb == "LIST" and mode == "names":  # a name twice, names of 600 and 2000 bytes
                        d, _ = data.accept()
                        c.sendall(b"150 here\r\n")
                        entry = b"-rw-r--r-- 1 0 0 3 Dec 1 00:00 "
                        d.sendall(entry + b"twice.txt\r\n" + entry + b"m" * 600 + b"\r\n" + entry + b"L" * 2000 +
                                  b"\r\n" + entry + b"twice.txt\r\n")
                        d.close()
                        c.sendall(b"226 done\r\n")
                    elif verb in ("RETR", "DELE") and mode == "names":
                        if verb == "RETR":
                            d, _ = data.accept()
                            c.sendall(b"150 here\r\n")
                            d.sendall(b"x\r\n")
                            d.close()
                        c.sendall(b"226 done\r\n" if verb == "RETR" else b"250 deleted\r\n")
                    elif verb == "RETR" and mode == "garbage":
                        c.sendall(b"550 no such file\r\n")
                    elif verb == "RETR" and mode == "stall":  # half the data, then nothing
                        d, _ = data.accept()
                        c.sendall(b"150 here\r\n")
                        d.sendall(b"y" * 100000)
                        time.sleep(30)
                    elif verb == "RETR" and mode == "drop":  # half the data, then the server dies
                        d, _ = data.accept()
                        c.sendall(b"150 here\r\n")
                        d.sendall(b"y" * 100000)
                        d.close()
                        c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
                        c.close()
                        return
                    elif verb == "QUIT":
                        c.sendall(b"221 bye\r\n")
                        return
                    else:
                        c.sendall(b"200 ok\r\n")
        except OSError:
            pass
        finally:
            c.close()

    serve(handler)


# SLOW: a server that speaks well, but drips one step a byte every 0.25 s (about 13 s in
# all, the line end last), holds it back (STEP-stall: 30 s of silence), or shapes it:
#   greet-slow      the greeting after 2 s          greet-wait  "120" every 1.5 s, 6 times
#   connect-stall   PASV names a port whose queue is full, so the data connect hangs
#   data-drip/-stall, stor-stall                    the data connection drips or stalls
#   auth-refuse     AUTH TLS refused, then silence  auth-drip   234, then TLS dripped
#   auth-inject     "230 injected" sent with the 234, then TLS
#   tls-garbage     after TLS, clear text on the connection in place of a reply
#   at-once         RETR answered with 226 at once, no 150
#   split-cr        RETR data in pieces that end with a CR: 256 KB, then more
# Steps: greet, pass, noop, pasv, final (the reply after a transfer).
SPLIT_CR = [b"a" * 262143 + b"\r", b"\nline2\r", b"x\r\nend\r"]


def slow(mode, cert, out):
    import ssl
    ctx = None
    if cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert)

    def drip(c, data):
        for b in data:
            c.sendall(bytes([b]))
            time.sleep(0.25)

    def send(c, step, line):
        if mode == step + "-drip":
            drip(c, line[:-2] + b" " + b"." * 48 + b"\r\n")
        elif mode == step + "-stall":
            time.sleep(30)
            raise OSError("stalled")
        else:
            c.sendall(line)

    def passive(c):
        data = socket.socket()
        data.bind(("127.0.0.1", 0))
        data.listen(0 if mode == "connect-stall" else 1)
        p = data.getsockname()[1]
        if mode == "connect-stall":  # fill the queue: later connects are not answered
            for _ in range(3):
                f = socket.socket()
                f.setblocking(False)
                f.connect_ex(("127.0.0.1", p))
                fillers.append(f)
        send(c, "pasv", ("227 Entering Passive Mode (127,0,0,1,%d,%d)\r\n" % (p // 256, p % 256)).encode())
        return data

    fillers = []

    def session(c):
        if mode == "greet-slow":
            time.sleep(2)
        if mode == "greet-wait":
            for _ in range(6):
                c.sendall(b"120 ready soon\r\n")
                time.sleep(1.5)
        send(c, "greet", b"220 ready\r\n")
        f = c.makefile("rb")
        data = None
        while True:
            line = f.readline()
            if not line:
                return
            verb = line.split(b" ")[0].strip().upper().decode("latin-1")
            if verb == "AUTH":
                if mode == "auth-refuse":
                    c.sendall(b"534 no TLS here\r\n")
                    time.sleep(30)
                    return
                if mode == "auth-drip":
                    c.sendall(b"234 go ahead\r\n")
                    time.sleep(0.2)
                    c.sendall(b"\x16\x03\x03\x40\x00")  # a handshake record of 16 KB, dripped
                    drip(c, b"\x00" * 60)
                    return
                c.sendall(b"234 go ahead\r\n230 injected\r\n" if mode == "auth-inject" else b"234 go ahead\r\n")
                c = ctx.wrap_socket(c, server_side=True)
                f = c.makefile("rb")
                if mode == "tls-garbage":
                    f.readline()
                    os.write(c.fileno(), b"230 clear text after TLS\r\n")
                    time.sleep(30)
                    return
            elif verb == "USER":
                c.sendall(b"331 pass\r\n")
            elif verb == "PASS":
                send(c, "pass", b"230 in\r\n")
            elif verb == "NOOP":
                send(c, "noop", b"200 ok\r\n")
            elif verb == "EPSV":
                c.sendall(b"500 EPSV not understood\r\n")
            elif verb == "PASV":
                data = passive(c)
            elif verb == "RETR":
                if mode == "at-once":
                    d, _ = data.accept()
                    d.sendall(b"at once\r\n")
                    d.close()
                    c.sendall(b"226 done\r\n")
                    continue
                c.sendall(b"150 here\r\n")
                d, _ = data.accept()
                if mode == "data-drip":
                    drip(d, b"y" * 60)
                elif mode == "data-stall":
                    time.sleep(30)
                elif mode == "split-cr":
                    for piece in SPLIT_CR:
                        d.sendall(piece)
                        time.sleep(0.3)
                else:
                    d.sendall(b"hello\r\n")
                d.close()
                send(c, "final", b"226 done\r\n")
            elif verb in ("STOR", "APPE"):
                c.sendall(b"150 send\r\n")
                d, _ = data.accept()
                if mode == "stor-stall":
                    time.sleep(30)
                    return
                got = b""
                while True:
                    b = d.recv(65536)
                    if not b:
                        break
                    got += b
                d.close()
                if out:
                    with open(os.path.join(out, "stored.tmp"), "wb") as w:
                        w.write(got)
                    os.rename(os.path.join(out, "stored.tmp"), os.path.join(out, "stored"))
                c.sendall(b"226 stored\r\n")
            elif verb == "QUIT":
                c.sendall(b"221 bye\r\n")
                return
            else:
                c.sendall(b"200 ok\r\n")

    def handler(c):
        try:
            session(c)
        except (OSError, ValueError):  # ssl.SSLError is an OSError
            pass
        finally:
            c.close()

    serve(handler)


if __name__ == "__main__":
    if sys.argv[1] == "pyftpd":
        pyftpd(sys.argv[2], "--dos" in sys.argv)
    elif sys.argv[1] == "recorder":
        serve(recorder)
    elif sys.argv[1] == "slow":
        slow(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "", sys.argv[4] if len(sys.argv) > 4 else "")
    else:
        bad(sys.argv[2])
