"""The loopback servers the shared cases talk to, each started with a private
configuration in a per-run folder and stopped by its PID:

  smtp   tests/mail/smtp_peer.py (aiosmtpd): ${SMTP_PORT}, messages in ${SMTP_DIR}
  pop3   Dovecot (bench/mail/dovecot.sh's configuration): ${POP3_PORT}, user "case"
         password "casepw" with the two messages of MAILBOX
  ftp    tests/net/ftp_peer.py pyftpd: ${FTP_PORT}, user "u" password "p", root ${FTP_ROOT}
         (hello.txt, and up/ for uploads)
  tcp    tests/net/tcp_peer.py: ${ECHO_PORT} (echo), ${HTTP_PORT}, ${CLOSED_PORT} (nothing)

Peers(folder).start(names) gives the values; missing(names) says which cannot run here."""
import os
import shutil
import signal
import socket
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
PY = "/usr/bin/python3"

MAILBOX = [
    ("0001.case", "From: a@example.test\r\nTo: b@example.test\r\nSubject: first\r\n\r\nbody one\r\n"),
    ("0002.case", "From: c@example.test\r\nTo: d@example.test\r\nSubject: second\r\n\r\nbody two\r\n"),
]


def _importable(module):
    return subprocess.run([PY, "-c", "import " + module], capture_output=True).returncode == 0


def missing(names):
    need = {
        "smtp": lambda: _importable("aiosmtpd"),
        "pop3": lambda: shutil.which("dovecot") or os.path.exists("/usr/sbin/dovecot"),
        "ftp": lambda: _importable("pyftpdlib"),
        "tcp": lambda: True,
    }
    return [n for n in names if not need[n]()]


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _wait_port(port, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            socket.create_connection(("127.0.0.1", port), 0.5).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


class Peers:
    def __init__(self, folder):
        self.folder = folder
        self.procs = []
        self.values = {}

    def _spawn(self, argv, **kw):
        p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def start(self, names):
        for n in names:
            getattr(self, "_" + n)()
        return self.values

    def _smtp(self):
        d = os.path.join(self.folder, "smtp")
        os.makedirs(d)
        p = self._spawn([PY, os.path.join(TOP, "tests/mail/smtp_peer.py"), d])
        self.values.update(SMTP_PORT=int(p.stdout.readline().split()[0]), SMTP_DIR=d)

    def _tcp(self):
        p = self._spawn([PY, os.path.join(TOP, "tests/net/tcp_peer.py")])
        ports = p.stdout.readline().split()
        self.values.update(HTTP_PORT=int(ports[0]), ECHO_PORT=int(ports[5]),
                           CLOSED_PORT=_free_port())

    def _ftp(self):
        root = os.path.join(self.folder, "ftproot")
        os.makedirs(os.path.join(root, "up"))
        with open(os.path.join(root, "hello.txt"), "wb") as f:
            f.write(b"hello over ftp\r\nsecond line\r\n")
        p = self._spawn([PY, os.path.join(TOP, "tests/net/ftp_peer.py"), "pyftpd", root])
        self.values.update(FTP_PORT=int(p.stdout.readline()), FTP_ROOT=root)

    def _pop3(self):
        dc = os.path.join(self.folder, "dovecot")
        new = os.path.join(dc, "home/case/Maildir/new")
        for sub in ("base", "state", new, os.path.join(dc, "home/case/Maildir/cur"),
                    os.path.join(dc, "home/case/Maildir/tmp")):
            os.makedirs(os.path.join(dc, sub), exist_ok=True)
        for name, text in MAILBOX:
            with open(os.path.join(new, name), "w", newline="") as f:
                f.write(text)
        with open(os.path.join(dc, "passwd"), "w") as f:
            f.write("case:{PLAIN}casepw::::::\n")
        port = _free_port()
        subprocess.run(["bash", "-c", '. "$1/bench/mail/dovecot.sh" && dovecot_conf "$2" "$3"',
                        "-", TOP, dc, str(port)], check=True)
        dovecot = shutil.which("dovecot") or "/usr/sbin/dovecot"
        self._spawn([dovecot, "-F", "-c", os.path.join(dc, "dovecot.conf")])
        if not _wait_port(port):
            raise RuntimeError("dovecot did not start (%s/dovecot.log)" % dc)
        self.values.update(POP3_PORT=port)

    def stop(self):
        for p in self.procs:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGTERM)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)
                    p.wait()
        self.procs = []
