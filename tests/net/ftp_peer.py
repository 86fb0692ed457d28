"""FTP peers for the tests, on 127.0.0.1, each printing its port on the first line.

  ftp_peer.py pyftpd ROOT [--dos]   pyftpdlib, user "u" password "p", ROOT writable;
                                    --dos lists in the DOS/IIS form (SYST Windows_NT)
  ftp_peer.py recorder              a proxy that records each command line it gets
                                    (printed as "CMD <line>") and accepts every login
  ftp_peer.py bad MODE              a server that misbehaves in one way (see BAD below)
"""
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


if __name__ == "__main__":
    if sys.argv[1] == "pyftpd":
        pyftpd(sys.argv[2], "--dos" in sys.argv)
    elif sys.argv[1] == "recorder":
        serve(recorder)
    else:
        bad(sys.argv[2])
