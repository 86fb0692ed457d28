#!/usr/bin/python3
"""SendMail and SendMailEx through the yorozu host (late bound, as a script calls them),
against aiosmtpd on 127.0.0.1 (tests/mail/smtp_peer.py). Python's email package parses
each captured message as the oracle.

  sendmail_test.py OUT_DIR      (the folder of yorozu, libyorozu.so and yzsendm)

Exit 77 (skipped) when aiosmtpd or openssl is missing, unless CI=true.
"""
import concurrent.futures
import email
import email.policy
import hashlib
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

OUT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
HERE = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(HERE, "smtp_peer.py")
FAULT_PEER = os.path.join(HERE, "smtp_fault_peer.py")
PASSWORD = "s3cret pass"


def peer_available():
    try:
        import aiosmtpd  # noqa: F401
    except ImportError:
        return False
    return shutil.which("openssl") is not None and shutil.which("curl") is not None


class Peer:
    """smtp_peer.py as a process, always stopped by its PID."""

    def __init__(self, directory, cert=None, key=None, plain_port=None):
        os.makedirs(directory, exist_ok=True)
        self.dir = directory
        argv = ["/usr/bin/python3", PEER]
        if plain_port:
            argv += ["--plain-port", str(plain_port)]
        argv.append(directory)
        if cert:
            argv += [cert, key]
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = self.proc.stdout.readline().decode()
        (self.plain, self.auth, self.smtps, self.tls_only, self.silent, self.busy,
         self.closed) = map(int, line.split())

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def count(self):
        return len([n for n in os.listdir(self.dir) if n.endswith(".json")])

    def message(self, n):
        """(bytes, envelope) of the n-th captured message (1-based)."""
        base = os.path.join(self.dir, str(n))
        with open(base + ".eml", "rb") as f:
            data = f.read()
        with open(base + ".json") as f:
            return data, json.load(f)

    def wait_for(self, n, seconds=20):
        end = time.time() + seconds
        while time.time() < end:
            if self.count() >= n:
                return True
            time.sleep(0.05)
        return False


class FaultPeer:
    """smtp_fault_peer.py as a process: a port for each way of misbehaving."""

    def __init__(self, directory, cert, key):
        os.makedirs(directory, exist_ok=True)
        self.data_log = os.path.join(directory, "data.log")
        self.proc = subprocess.Popen(["/usr/bin/python3", FAULT_PEER, directory, cert, key],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.ports = json.loads(self.proc.stdout.readline().decode())

    def ends_of_data(self, mode):
        """How many times a mail reached its final "." at the port of mode."""
        if not os.path.exists(self.data_log):
            return 0
        with open(self.data_log) as f:
            return f.read().split().count(mode)

    def stop(self):
        Peer.stop(self)
        self.proc.stdout.close()


class Mail(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="yz-mail-")
        cls.cert = os.path.join(cls.tmp, "cert.pem")
        key = os.path.join(cls.tmp, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", cls.cert], check=True, capture_output=True)
        # The password as a login keeps it: in a file of its own, CR LF ended.
        cls.password_file = os.path.join(cls.tmp, "smtp password")
        with open(cls.password_file, "w", newline="") as f:
            f.write(PASSWORD + "\r\nsecond line\n")
        os.chmod(cls.password_file, 0o600)
        cls.spool = os.path.join(cls.tmp, "spool")
        os.mkdir(cls.spool)
        cls.env = dict(os.environ, YOROZU_REGISTRY=os.path.join(cls.tmp, "registry"), TMPDIR=cls.spool + "/",
                       YZSENDM_TRIES="2", YZSENDM_WAIT="0.2")
        for v in ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"):
            cls.env.pop(v, None)
        subprocess.run([os.path.join(OUT, "yorozu"), "register"], env=cls.env, check=True, capture_output=True)
        cls.peer = Peer(os.path.join(cls.tmp, "mail"), cls.cert, key)
        cls.faults = FaultPeer(os.path.join(cls.tmp, "faults"), cls.cert, key)

    @classmethod
    def tearDownClass(cls):
        cls.faults.stop()
        cls.peer.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    # ---- helpers ----------------------------------------------------------------------
    def call(self, method, *args, codepage=None):
        """The result text of one method call (after CodePage when given)."""
        argv = [os.path.join(OUT, "yorozu"), "call", "--json", "Yorozu"]
        if codepage is not None:
            argv += ["CodePage", "i:%d" % codepage, "+"]
        argv.append(method)
        argv += ["s:" + a for a in args]
        r = subprocess.run(argv, env=self.env, capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])  # also what a sanitizer reports
        lines = r.stdout.decode().splitlines()
        result = json.loads(lines[-1])
        self.assertEqual(result["hresult"], 0, r.stdout)
        return result["result"].get("str")

    def server(self, port=None, *options):
        return " ".join(["127.0.0.1:%d" % (port or self.peer.plain)] + list(options))

    def send(self, to, frm, subj, body, files="", server=None, codepage=None):
        """Sends with SendMail and returns (error text, bytes, envelope) of the new message."""
        before = self.peer.count()
        text = self.call("SendMail", server or self.server(), to, frm, subj, body, files, codepage=codepage)
        if text:
            return text, None, None
        self.assertTrue(self.peer.wait_for(before + 1))
        data, env = self.peer.message(before + 1)
        return text, data, env

    def parse(self, data):
        return email.message_from_bytes(data, policy=email.policy.default)

    def body_of(self, msg):
        part = msg.get_body(preferencelist=("plain",))
        raw = part.get_payload(decode=True)
        charset = part.get_content_charset()
        # ISO-2022-JP as Windows mailers read it: JIS X 0208 through CP932.
        text = raw.decode("iso2022_jp" if charset == "iso-2022-jp" else charset)
        return text.replace("\r\n", "\n"), charset, part["Content-Transfer-Encoding"]

    def attachments(self, msg):
        return [(p.get_filename(), hashlib.md5(p.get_payload(decode=True)).hexdigest(), p.get_content_type())
                for p in msg.iter_attachments()]

    def assert_wellformed(self, data):
        head = data.split(b"\r\n\r\n", 1)[0]
        for line in data.split(b"\r\n"):
            self.assertLessEqual(len(line), 998)
        for line in head.split(b"\r\n"):
            self.assertLessEqual(len(line), 78, line)
            for word in line.split():
                if word.startswith(b"=?"):
                    self.assertLessEqual(len(word.rstrip(b",")), 75, word)
        self.assertNotIn(b"\n", data.replace(b"\r\n", b""))
        msg = self.parse(data)
        for h in ("Date", "Message-ID", "MIME-Version", "From", "To"):
            self.assertIn(h, msg)
        self.assertRegex(msg["Message-ID"], r"^<[^@<>\s]+@[^@<>\s]+>$")
        self.assertNotIn("Bcc", msg)
        self.assertEqual(msg.defects, [])
        return msg

    def file(self, name, data, codepage=932):
        """A file named name in a fresh folder; its path. Linux names are UTF-8 whatever
        the object's code page: the platform converts at its border."""
        d = tempfile.mkdtemp(dir=self.tmp)
        path = os.path.join(d, name)
        with open(path, "wb") as f:
            f.write(data)
        return os.path.join(d, name)

    # ---- what a Japanese site sends ---------------------------------------------------
    SUBJECT = "表示テスト：①㈱ｶﾀｶﾅ髙 と長い件名が七十六文字を超えて折り返されることを確かめるための件名です"
    BODY = ("本文の一行目です。表と能とソ（trail byte 0x5C）\n"
            ".で始まる行\n..二つの点\n.\n"
            "丸数字①②、㈱、半角ｶﾀｶﾅ、髙島屋、￢∵\n最後の行")
    TO = '山田 太郎 <taro@example.jp>, cc:"Sato, Hanako <HQ>" <hanako@example.jp>, bcc:boss@example.jp'
    FROM = "差出人 表 <sender@example.jp>"

    def test_japanese_mail_is_the_same_under_932_and_65001(self):
        blob = os.urandom(70000)
        results = []
        for cp in (932, 65001):
            csv = self.file("表計算①.csv", "名前,値\n表,1\n".encode("utf-8"), cp)
            binary = self.file("data.bin", blob, cp)
            text, data, env = self.send(self.TO, self.FROM, self.SUBJECT, self.BODY,
                                        csv + "\t" + binary, codepage=cp)
            self.assertEqual(text, "", cp)
            msg = self.assert_wellformed(data)
            self.assertEqual(msg["Subject"], self.SUBJECT)
            self.assertEqual(msg["From"].addresses[0].display_name, "差出人 表")
            self.assertEqual(msg["From"].addresses[0].addr_spec, "sender@example.jp")
            self.assertEqual([(a.display_name, a.addr_spec) for a in msg["To"].addresses],
                             [("山田 太郎", "taro@example.jp")])
            self.assertEqual([(a.display_name, a.addr_spec) for a in msg["Cc"].addresses],
                             [("Sato, Hanako <HQ>", "hanako@example.jp")])
            self.assertEqual(env["rcpt"], ["taro@example.jp", "hanako@example.jp", "boss@example.jp"])
            self.assertEqual(env["from"], "sender@example.jp")
            self.assertNotIn(b"boss@", data)
            body, charset, cte = self.body_of(msg)
            self.assertEqual(body, self.BODY)
            self.assertEqual((charset, cte), ("utf-8", "base64"))  # ① and ｶ do not fit ISO-2022-JP
            self.assertEqual(self.attachments(msg), [
                ("表計算①.csv", hashlib.md5("名前,値\n表,1\n".encode()).hexdigest(), "text/csv"),
                ("data.bin", hashlib.md5(blob).hexdigest(), "application/octet-stream")])
            self.assertIn(b"filename*0*=UTF-8''", data)
            self.assertIn(b'filename="=?', data)  # the RFC 2047 form older readers show
            results.append(data)
        # The same mail: only the date, the message ID and the boundary differ.
        def stable(d):
            lines = [l for l in d.split(b"\r\n") if not l.startswith((b"Date:", b"Message-ID:"))]
            out = b"\r\n".join(lines)
            boundary = self.parse(d).get_boundary().encode()
            return out.replace(boundary, b"BOUNDARY")
        self.assertEqual(stable(results[0]), stable(results[1]))

    def test_characters_outside_cp932_survive_under_65001(self):
        text = "𠮷野家 € 한국어 😀"
        err, data, env = self.send("%s <taro@example.jp>" % text, "sender@example.jp", text, text, codepage=65001)
        self.assertEqual(err, "")
        msg = self.assert_wellformed(data)
        self.assertEqual((msg["Subject"], msg["To"].addresses[0].display_name), (text, text))
        self.assertEqual(self.body_of(msg), (text, "utf-8", "base64"))

    def test_jis_text_goes_as_iso_2022_jp_7bit(self):
        subject = "会議のお知らせ（表）"
        body = "皆様\n表の件、よろしくお願いします。\n.\n"
        for cp in (932, 65001):
            text, data, env = self.send("taro@example.jp", "差出人 <sender@example.jp>", subject, body, codepage=cp)
            self.assertEqual(text, "")
            msg = self.assert_wellformed(data)
            self.assertIn(b"=?ISO-2022-JP?B?", data)
            self.assertEqual(msg["Subject"], subject)
            self.assertEqual(msg["From"].addresses[0].display_name, "差出人")
            self.assertEqual(self.body_of(msg), (body.replace("\n", "\n"), "iso-2022-jp", "7bit"))
            self.assertNotIn(b"\x1b$B", data.split(b"\r\n\r\n", 1)[0])  # raw JIS only in the body

    def test_long_lines_dots_and_empty_texts(self):
        long_line = "x" * 3000
        jis = "iso-2022-jp"
        cases = [("plain", "dots", ".\n.x\n..\n. \n", "7bit", jis),
                 ("ascii long line", "long", "before\n" + long_line + "\nafter", "base64", jis),
                 ("japanese long line", "long", "表" * 700, "base64", jis),
                 ("empty", "", "", "7bit", jis),
                 ("DEL in the subject", "a\x7fb", "b", "7bit", jis),
                 ("subject starting with a space", "  two spaces", "b", "7bit", jis),
                 ("a 990-character word in the subject", "a " + "w" * 990 + " b", "b", "7bit", jis),
                 ("CR LF line ends", "s", "one\r\ntwo\r\n\r\nthree\r\n", "7bit", jis),
                 ("ESC in the body", "s", "a\x1b$B0!\x1b(Bb\n", "base64", "utf-8")]  # not raw JIS
        for name, subject, body, cte, want_charset in cases:
            with self.subTest(name):
                text, data, env = self.send("taro@example.jp", "sender@example.jp", subject, body)
                self.assertEqual(text, "")
                msg = self.assert_wellformed(data)
                self.assertEqual(msg["Subject"], subject)
                head = data.split(b"\r\n\r\n", 1)[0]
                self.assertFalse(any(c < 0x20 and c not in b"\r\n" or c >= 0x7F for c in head), head)
                got, charset, got_cte = self.body_of(msg)
                body = body.replace("\r\n", "\n")
                self.assertEqual(got.rstrip("\n") if cte == "7bit" else got, body.rstrip("\n") if cte == "7bit" else body)
                self.assertEqual(got_cte, cte)
                self.assertEqual(charset, want_charset)
                if cte == "7bit" and body:  # each line end once, as CR LF
                    self.assertIn(b"\r\n\r\n" + body.replace("\n", "\r\n").encode(), data)

    def test_names_read_back_as_written(self):
        # (case, to, from, field, its last display name as read back, bytes its header holds)
        long_to = "a" * 20 + "@example.jp, "
        cases = [
            ("DEL in a name", "a\x7fb <taro@example.jp>", "sender@example.jp", "To", "a\x7fb", b"=?"),
            ("a name written as an encoded word", "=?UTF-8?B?SGk=?= <taro@example.jp>", "sender@example.jp", "To",
             "=?UTF-8?B?SGk=?=", b"=?ISO-2022-JP?B?"),
            ("a dot", "J. Smith <taro@example.jp>", "sender@example.jp", "To", "J. Smith",
             b'To: "J. Smith" <taro@example.jp>'),
            ("backslash and comma", "taro@example.jp", "a\\b, c <sender@example.jp>", "From",
             "a\\b, c", b'From: "a\\\\b, c" <sender@example.jp>'),
            ("quoted backslash and comma", '"Sato\\\\, H" <taro@example.jp>', "sender@example.jp", "To",
             "Sato\\, H", b'To: "Sato\\\\, H" <taro@example.jp>'),
            # former bug ec0352d: split in two words at the end of the first line
            ("a Japanese name after a long address", long_to + "山田 太郎 <taro@example.jp>", "sender@example.jp", "To",
             "山田 太郎", b",\r\n =?ISO-2022-JP?B?GyRCOzNFRBsoQiAbJEJCQE86GyhC?= <taro@example.jp>"),
        ]
        for name, to, frm, field, display, raw in cases:
            with self.subTest(name):
                text, data, env = self.send(to, frm, "s", "b")
                self.assertEqual(text, "")
                msg = self.assert_wellformed(data)
                self.assertEqual(msg[field].addresses[-1].display_name, display)
                head = data.split(b"\r\n\r\n", 1)[0]
                self.assertIn(raw, head)
                self.assertNotIn(b"\x7f", head)
                self.assertNotIn(b"SGk=?= <", head, "an encoded word as given would show as Hi")
        # The Message-ID's domain is the sender's only when it is a plain host name.
        for frm, domain in [("sender@example.jp", "example.jp"), ("sender@mail_1.example.jp", "localhost.invalid"),
                            ("sender@日本.jp", "localhost.invalid")]:
            with self.subTest(frm):
                text, data, env = self.send("taro@example.jp", frm, "s", "b", codepage=65001)
                self.assertEqual(text, "")
                self.assertEqual(self.assert_wellformed(data)["Message-ID"].rsplit("@", 1)[1], domain + ">")

    def test_attachment_names(self):
        ascii_name = "n" * 96 + ".txt"
        japanese = "日本語の長いファイル名" * 4 + ".txt"
        cases = [("100 ASCII characters", ascii_name, ascii_name),
                 ("long, not ASCII", japanese, japanese),
                 ("a Windows path", "C:\\d\\a.txt", "a.txt")]  # the last component of C:\d\a.txt
        for name, on_disk, shown in cases:
            with self.subTest(name):
                path = self.file(on_disk, b"attached\n")
                text, data, env = self.send("taro@example.jp", "sender@example.jp", "s", "b", path, codepage=65001)
                self.assertEqual(text, "")
                msg = self.assert_wellformed(data)
                self.assertEqual([a[0] for a in self.attachments(msg)], [shown])
                pieces = re.findall(rb"filename\*\d+\*=([^;\r\n]*)", data)
                if len(shown) > 60:
                    self.assertGreater(len(pieces), 1)  # RFC 2231 continuations
                for piece in pieces:
                    self.assertLessEqual(len(piece), 56, piece)

    def test_curl_accepts_our_composition_byte_for_byte(self):
        text, data, env = self.send(self.TO, self.FROM, self.SUBJECT, self.BODY + "\n.\n..\n")
        self.assertEqual(text, "")
        eml = os.path.join(self.tmp, "composed.eml")
        with open(eml, "wb") as f:
            f.write(data)
        before = self.peer.count()
        args = ["curl", "-s", "--url", "smtp://127.0.0.1:%d" % self.peer.plain, "--mail-from", env["from"]]
        for r in env["rcpt"]:
            args += ["--mail-rcpt", r]
        subprocess.run(args + ["--upload-file", eml], check=True, timeout=30)
        self.assertTrue(self.peer.wait_for(before + 1))
        again, env2 = self.peer.message(before + 1)
        self.assertEqual(again, data)
        self.assertEqual(env2["rcpt"], env["rcpt"])

    # ---- TLS and AUTH -----------------------------------------------------------------
    def test_starttls_and_implicit_tls_with_auth(self):
        login = ["user=mailer", '"password=%s"' % PASSWORD, "cacert=" + self.cert]
        from_file = ["user=mailer", '"password-file=%s"' % self.password_file, "cacert=" + self.cert]
        for name, server in [("starttls", self.server(self.peer.auth, *login)),
                             ("implicit", self.server(self.peer.smtps, "tls=implicit", *login)),
                             ("starttls, password-file", self.server(self.peer.auth, *from_file))]:
            with self.subTest(name):
                text, data, env = self.send("taro@example.jp", "表 <sender@example.jp>", "認証", "本文", server=server)
                self.assertEqual(text, "")
                self.assertTrue(env["auth"])
                self.assertEqual(self.body_of(self.parse(data))[0].rstrip("\n"), "本文")

    def test_credentials_are_never_sent_in_the_clear_or_ignored(self):
        login = ["user=mailer", '"password=%s"' % PASSWORD]
        cases = [
            ("wrong password", self.server(self.peer.auth, "user=mailer", "password=wrong", "cacert=" + self.cert),
             "AUTH refused: 535"),
            ("certificate not trusted", self.server(self.peer.auth, *login), "TLS certificate of 127.0.0.1:"),
            ("no STARTTLS offered", self.server(self.peer.plain, *login), "STARTTLS not offered by"),
            ("no AUTH offered", self.server(self.peer.tls_only, *login, "cacert=" + self.cert), "AUTH not offered by"),
            ("AUTH required, not given", self.server(self.peer.auth, "tls=starttls", "cacert=" + self.cert),
             "MAIL FROM refused: 530"),
            ("user without TLS", self.server(self.peer.plain, "tls=none", *login), "server text: user= needs TLS"),
            ("missing password file", self.server(self.peer.auth, "user=mailer", "password-file=/nonexistent/pw",
                                                  "cacert=" + self.cert),
             "password-file /nonexistent/pw cannot be read: not found"),
        ]
        for name, server, expected in cases:
            with self.subTest(name):
                before = self.peer.count()
                text = self.call("SendMail", server, "taro@example.jp", "sender@example.jp", "s", "b", "")
                self.assertTrue(text.startswith(expected), text)
                self.assertNotIn("s3cret", text)
                self.assertNotIn("wrong", text)
                time.sleep(0.2)
                self.assertEqual(self.peer.count(), before, "nothing is delivered")

    # ---- failures -----------------------------------------------------------------------
    def test_failures_are_clear_texts_without_hanging(self):
        cases = [
            ("refused", self.server(self.peer.closed), "taro@example.jp",
             "cannot connect to 127.0.0.1:%d: connection refused" % self.peer.closed),
            ("silent", self.server(self.peer.silent, "timeout=2"), "taro@example.jp",
             "no answer from 127.0.0.1:%d within 2 s (greeting)" % self.peer.silent),
            ("550", self.server(), "unknown@example.jp", "RCPT TO refused: 550 5.1.1 unknown user"),
            ("421", self.server(self.peer.busy), "taro@example.jp", "greeting refused: 421 4.3.2 too busy"),
        ]
        for name, server, to, expected in cases:
            with self.subTest(name):
                start = time.time()
                text = self.call("SendMail", server, to, "sender@example.jp", "s", "b", "")
                self.assertEqual(text, expected)
                self.assertLess(len(text.encode()), 128)
                self.assertLess(time.time() - start, 30)

    def test_misbehaving_servers_fail_within_the_time_out(self):
        # Each call ends within its time-out: a wait that failed is not followed by
        # another (libcurl's QUIT), and a reply dripped a byte a second counts as one wait.
        # Rows marked "former bug" took twice the time-out or named the wrong reason
        # before the commit they name.
        t = 5
        end = "no reply after the end of the mail: it may have been delivered"
        login = ["user=mailer", '"password-file=%s"' % self.password_file, "cacert=" + self.cert]

        def no_answer(mode, step):
            return "no answer from 127.0.0.1:%d within %d s (%s)" % (self.faults.ports[mode], t, step)

        cases = [
            ("stall-greeting", [], no_answer("stall-greeting", "greeting")),
            ("stall-ehlo", [], no_answer("stall-ehlo", "EHLO")),
            ("stall-auth", login, no_answer("stall-auth", "AUTH")),
            ("stall-handshake", login, no_answer("stall-handshake", "STARTTLS")),
            ("drip-greeting", [], no_answer("drip-greeting", "greeting")),
            ("stall-quit", [], ""),  # the mail was taken: QUIT's reply is waited for once
            ("stall-mail", [], no_answer("stall-mail", "MAIL FROM")),  # former bug b253e7e
            ("drip-mail", [], no_answer("drip-mail", "MAIL FROM")),  # former bug b253e7e
            ("stall-after-data", [], end + " (no answer within %d s)" % t),  # former bug b253e7e
            ("drop-after-data", [], end + " (connection lost)"),  # former bug b253e7e
            ("starttls-454", login, "STARTTLS refused: 454 4.7.0 TLS not available now"),  # former bug b253e7e
            ("long-reply", [], "reply too long from 127.0.0.1:%d (EHLO)" % self.faults.ports["long-reply"]),
            # former bug b253e7e (the row above)
            ("stall-greeting", ["tls=implicit", "cacert=" + self.cert],  # former bug 48a6555: "greeting"
             no_answer("stall-greeting", "TLS handshake")),
            ("stall-in-data", [], no_answer("stall-in-data", "DATA")),  # former bug 91a3f19
            ("stall-connect", [], no_answer("stall-connect", "connect")),  # former bug 48a6555: "greeting"
            # Each wait within the time-out, all of them up to AUTH's reply beyond it: sent.
            ("slow", login, ""),  # former bug 48a6555
            ("slow-tls", ["tls=implicit"] + login, ""),  # former bug 48a6555
        ]
        # More than the connection's buffers hold, so that the server's stall stops the mail.
        big = self.file("big.bin", b"")
        os.truncate(big, 24 << 20)
        files = {"stall-in-data": big}

        def run(case):
            mode, options, _ = case
            server = self.server(self.faults.ports[mode], "timeout=%d" % t, *options)
            start = time.time()
            text = self.call("SendMail", server, "taro@example.jp", "sender@example.jp", "s", "body",
                             files.get(mode, ""))
            return text, time.time() - start

        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            results = list(pool.map(run, cases))
        print("\n%-23s %8s  %s" % ("server", "elapsed", "SendMail result (timeout=%d)" % t), file=sys.stderr)
        for (mode, options, _), (text, elapsed) in zip(cases, results):
            mode += " (TLS)" if "tls=implicit" in options else ""
            print("%-23s %7.2fs  %s" % (mode, elapsed, text or '""'), file=sys.stderr)
        for (mode, options, expected), (text, elapsed) in zip(cases, results):
            with self.subTest(mode, options=options):
                self.assertEqual(text, expected)
                self.assertLess(len(text.encode()), 128)
                if not mode.startswith("slow"):
                    # Twice the time-out (10 s) was the fault; once, with room for a slow start.
                    self.assertLess(elapsed, t + 2)

    # ---- the component's own checks ---------------------------------------------------
    def test_argument_checks_of_both_methods(self):
        srv = self.server()
        cases = [
            ("SendMail", ["", "a@x.jp", "me@x.jp", "s", "b", ""], "Server name invalid"),
            ("SendMail", [srv, "", "me@x.jp", "s", "b", ""], "To field invalid"),
            ("SendMail", [srv, "a@x.jp", "", "s", "b", ""], "From field invalid"),
            ("SendMail", [srv, "someone", "me@x.jp", "s", "b", ""], "bad address in To: 'someone'"),
            ("SendMailEx", ["", srv, "someone", "me@x.jp", "s", "b", ""], "To field invalid"),
            ("SendMailEx", ["", "", "a@x.jp", "me@x.jp", "s", "b", ""], "Server name invalid"),
            ("SendMailEx", ["", srv, "a@x.jp", "", "s", "b", ""], "From field invalid"),
            ("SendMailEx", ["", self.server(self.peer.auth, "user=mailer", '"password=%s"' % PASSWORD),
                            "a@x.jp", "me@x.jp", "s", "b", ""],
             "a password is never written to the spool file: give password-file=FILE"),
        ]
        for method, args, expected in cases:
            with self.subTest(method + " " + expected):
                self.assertEqual(self.call(method, *args), expected)
        self.assertEqual(os.listdir(self.spool), [], "no spool file on a refused argument")

    def test_leading_spaces_of_the_file_list_are_skipped(self):
        path = self.file("a.txt", b"attached\n")
        text, data, env = self.send("taro@example.jp", "sender@example.jp", "s", "b", "  " + path)
        self.assertEqual(text, "")
        self.assertEqual([a[0] for a in self.attachments(self.parse(data))], ["a.txt"])

    # ---- bad input ----------------------------------------------------------------------
    def test_bad_input_is_refused_and_nothing_is_sent(self):
        unreadable = self.file("secret.txt", b"x")
        os.chmod(unreadable, 0)
        folder = os.path.dirname(self.file("x", b""))
        ok = "taro@example.jp"
        cases = [
            ("CR LF in to", ["a@x.jp\r\nBcc: victim@x.jp", "me@x.jp", "s", ""], "CR or LF in To: refused"),
            ("LF in from", ["a@x.jp", "me@x.jp\nX: y", "s", ""], "CR or LF in From: refused"),
            ("CR in subject", ["a@x.jp", "me@x.jp", "s\rBcc: v@x.jp", ""], "CR or LF in Subject: refused"),
            ("LF in a file name", [ok, "me@x.jp", "s", "/tmp/a\nb"], "CR or LF in a file name: refused"),
            ("no @", ["a.x.jp", "me@x.jp", "s", ""], "bad address in To: 'a.x.jp'"),
            ("space", ["a b@x.jp", "me@x.jp", "s", ""], "bad address in To: 'a b@x.jp'"),
            ("<> misplaced", ["a@x.jp <b@x.jp>x", "me@x.jp", "s", ""], "bad address in To"),
            ("two @", ["a@b@x.jp", "me@x.jp", "s", ""], "bad address in To"),
            ("bad from", [ok, "Me <me@>", "s", ""], "bad address in From"),
            ("bad bcc", [ok + ", bcc:nobody", "me@x.jp", "s", ""], "bad address in Bcc: 'nobody'"),
            ("missing file", [ok, "me@x.jp", "s", "/nonexistent/report.pdf"],
             "attachment /nonexistent/report.pdf: not found"),
            ("unreadable file", [ok, "me@x.jp", "s", unreadable], "attachment " + unreadable + ": "),
            ("directory", [ok, "me@x.jp", "s", folder], "attachment " + folder + ": is a directory"),
        ]
        if os.geteuid() == 0:
            cases = [c for c in cases if c[0] != "unreadable file"]
        for name, (to, frm, subj, files), expected in cases:
            with self.subTest(name):
                before = self.peer.count()
                text = self.call("SendMail", self.server(), to, frm, subj, "body", files)
                self.assertTrue(text.startswith(expected), text)
                self.assertEqual(self.peer.count(), before)
        for name, server, expected in [("port 0", "127.0.0.1:0", "server text: bad port (1-65535)"),
                                       ("port 70000", "127.0.0.1:70000", "server text: bad port (1-65535)"),
                                       ("port text", "127.0.0.1:smtp", "server text: bad port (1-65535)"),
                                       ("unknown option", "127.0.0.1 speed=9", "server text: unknown option speed"),
                                       ("url in host", "evil/x@127.0.0.1", "server text: bad host name")]:
            with self.subTest(name):
                self.assertEqual(self.call("SendMail", server, ok, "me@x.jp", "s", "b", ""), expected)
        # SendMailEx refuses line ends before writing a spool file: they would shift its lines.
        self.assertEqual(self.call("SendMailEx", "", self.server(), ok, "me@x.jp", "s\nBcc: v@x.jp", "b", ""),
                         "CR or LF in Subject: refused")
        self.assertEqual(os.listdir(self.spool), [])

    # ---- SendMailEx and yzsendm ---------------------------------------------------------
    def wait_gone(self, path, seconds=20):
        end = time.time() + seconds
        while time.time() < end and os.path.exists(path):
            time.sleep(0.05)

    def read_log(self, path, lines, seconds=20):
        end = time.time() + seconds
        while time.time() < end:
            if os.path.exists(path):
                with open(path, "rb") as f:
                    got = f.read().decode("cp932").splitlines()
                if len(got) >= lines:
                    return got
            time.sleep(0.05)
        self.fail("log %s has fewer than %d lines" % (path, lines))

    def test_sendmailex_spools_sends_and_logs(self):
        log = os.path.join(self.tmp, "送信記録.log")  # named in CP932 by the script, UTF-8 on disk
        before = self.peer.count()
        server = self.server(self.peer.auth, "user=mailer", '"password-file=%s"' % self.password_file,
                             "cacert=" + self.cert)
        self.assertEqual(self.call("SendMailEx", log, server, "山田 <taro@example.jp>", "表 <sender@example.jp>",
                                   "予約の確認", "本文①\n", ""), "")
        self.assertTrue(self.peer.wait_for(before + 1))
        data, env = self.peer.message(before + 1)
        self.assertTrue(env["auth"])
        msg = self.parse(data)
        self.assertEqual(msg["Subject"], "予約の確認")
        self.assertEqual(self.body_of(msg)[0], "本文①\n")
        lines = self.read_log(log, 1)
        time_, spool, to, result = lines[0].split("\t")
        self.assertEqual((to, result), ("山田 <taro@example.jp>", "sent"))
        self.assertRegex(os.path.basename(spool), r"^\d{8}-\d{6}\d{2,3}\.txt$")
        self.wait_gone(spool)
        self.assertFalse(os.path.exists(spool))
        self.assertNotIn(b"s3cret", open(log, "rb").read())

    def test_sendmailex_with_the_server_down_keeps_and_retry_delivers(self):
        log = os.path.join(self.tmp, "down.log")
        port = self.peer.closed
        args = [log, self.server(port), "taro@example.jp", "差出人 <sender@example.jp>", "件名", "本文\r\n.\r\n", ""]
        self.assertEqual(self.call("SendMailEx", *args, codepage=65001), "")
        lines = self.read_log(log, 2)
        self.assertIn("failed, trying again: cannot connect to", lines[0])
        self.assertIn("kept as ", lines[1])
        held = lines[1].split("kept as ", 1)[1].split(": ", 1)[0]
        self.assertTrue(held.endswith(".cp65001.held"), held)
        st = os.stat(held)
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)
        with open(held, "rb") as f:
            content = f.read()
        lines = [a.encode() for a in args[:5] + [args[6], args[5]]]  # the file list comes before the body
        self.assertEqual(content.split(b"\r\n", 6), lines)
        # The server comes up: --retry delivers the kept mail and removes it.
        later = Peer(os.path.join(self.tmp, "later"), plain_port=port)
        try:
            r = subprocess.run([os.path.join(OUT, "yzsendm"), "--retry", self.spool], env=self.env,
                               capture_output=True, timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertTrue(later.wait_for(1))
            msg = self.parse(later.message(1)[0])
            self.assertEqual(msg["Subject"], "件名")
            self.assertEqual(msg["From"].addresses[0].display_name, "差出人")
        finally:
            later.stop()
        self.assertFalse(os.path.exists(held))
        self.assertTrue(self.read_log(log, 3)[2].endswith("\tsent"))

    def test_sendmailex_without_a_reply_to_the_end_of_the_mail_tries_again_and_keeps(self):
        # The server may have taken the mail: it is sent again (a duplicate is better than
        # a loss) as any temporary failure is, and the log says it may have been delivered.
        log = os.path.join(self.tmp, "no-reply.log")
        mode = "drop-after-data"
        before = self.faults.ends_of_data(mode)
        server = self.server(self.faults.ports[mode], "timeout=5")
        self.assertEqual(self.call("SendMailEx", log, server, "taro@example.jp", "sender@example.jp", "s", "b", ""),
                         "")
        lines = self.read_log(log, 2)  # YZSENDM_TRIES=2
        why = "no reply after the end of the mail: it may have been delivered (connection lost)"
        self.assertTrue(lines[0].endswith("\tfailed, trying again: " + why), lines[0])
        held, logged = lines[1].split("\t")[3].split("kept as ", 1)[1].split(": ", 1)
        self.assertEqual(logged, why)
        self.assertTrue(held.endswith(".cp932.held") and os.path.exists(held), held)
        self.assertEqual(self.faults.ends_of_data(mode) - before, 2, "the whole mail went out on each try")
        os.unlink(held)

    def test_sendmailex_final_failure_is_kept_at_once(self):
        login = ["user=mailer", "cacert=" + self.cert]
        cases = [
            ("550", self.server(), "unknown@example.jp", "RCPT TO refused: 550 5.1.1 unknown user"),
            ("550 after AUTH", self.server(self.peer.auth, '"password-file=%s"' % self.password_file, *login),
             "unknown@example.jp", "RCPT TO refused: 550 5.1.1 unknown user"),
            ("missing password file", self.server(self.peer.auth, "password-file=/nonexistent/pw", *login),
             "taro@example.jp", "password-file /nonexistent/pw cannot be read: not found"),
        ]
        for n, (name, server, to, expected) in enumerate(cases):
            with self.subTest(name):
                log = os.path.join(self.tmp, "refused%d.log" % n)
                self.assertEqual(self.call("SendMailEx", log, server, to, "sender@example.jp", "s", "b", ""), "")
                lines = self.read_log(log, 1)
                time.sleep(0.5)
                self.assertEqual(len(self.read_log(log, 1)), 1, "a 5xx is not tried again")
                held, why = lines[0].split("\t")[3].split("kept as ", 1)[1].split(": ", 1)
                self.assertEqual(why, expected)
                self.assertTrue(os.path.exists(held))
                # The kept file holds the server text as given: a file's name, never a secret.
                with open(held, "rb") as f:
                    content = f.read()
                self.assertEqual(content.split(b"\r\n")[1], server.encode())
                self.assertNotIn(b"s3cret", content)
                os.unlink(held)

    def test_yzsendm_refuses_spool_files_that_are_not_its_own(self):
        d = tempfile.mkdtemp(dir=self.tmp)
        good = b"\r\n127.0.0.1:%d\r\na@x.jp\r\nme@x.jp\r\ns\r\n\r\nbody" % self.peer.plain
        log = os.path.join(d, "forged.log")
        forged = b"%s\r\n127.0.0.1:%d user=mailer \"password=%s\" cacert=%s\r\na@x.jp\r\nme@x.jp\r\ns\r\n\r\nbody" % (
            log.encode(), self.peer.auth, PASSWORD.encode(), self.cert.encode())
        cases = {"empty": (b"", 0o600), "truncated": (good[:20], 0o600), "readable by others": (good, 0o644),
                 "password in the server line": (forged, 0o600)}
        before = self.peer.count()
        for name, (content, mode) in cases.items():
            with self.subTest(name):
                path = os.path.join(d, name.replace(" ", "-") + ".txt")
                with open(path, "wb") as f:
                    f.write(content)
                os.chmod(path, mode)
                r = subprocess.run([os.path.join(OUT, "yzsendm"), "/d", path], env=self.env, capture_output=True)
                self.assertEqual(r.returncode, 2)
                self.assertIn(b"refused", r.stderr)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), content, "kept as it was")
                self.assertNotIn(b"s3cret", r.stderr)
        self.assertEqual(self.peer.count(), before, "nothing is sent")
        logged = self.read_log(log, 1)
        self.assertEqual(logged[0].split("\t")[3], "refused: a password in the server line (give password-file=FILE)")
        self.assertNotIn("s3cret", "\n".join(logged))
        target = os.path.join(d, "target.txt")
        with open(target, "wb") as f:
            f.write(good)
        os.chmod(target, 0o600)
        link = os.path.join(d, "link.txt")
        os.symlink(target, link)
        before = self.peer.count()
        r = subprocess.run([os.path.join(OUT, "yzsendm"), "/d", link], env=self.env, capture_output=True)
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"symbolic link", r.stderr)
        self.assertTrue(os.path.islink(link) and os.path.exists(target))
        self.assertEqual(self.peer.count(), before)
        help_ = subprocess.run([os.path.join(OUT, "yzsendm"), "--help"], capture_output=True)
        self.assertEqual(help_.returncode, 0)
        self.assertIn(b"--retry DIR", help_.stdout)


if __name__ == "__main__":
    if not peer_available():
        if os.environ.get("CI") == "true":
            print("aiosmtpd, openssl or curl missing", file=sys.stderr)
            sys.exit(1)
        print("skipped: aiosmtpd, openssl or curl missing")
        sys.exit(77)
    unittest.main(argv=[sys.argv[0], "-v"])
