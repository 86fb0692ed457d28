"""Peers and data of the mail benchmarks (Python's email and poplib).

  peers.py make-big FILE          a 50 MB mail: a text body and five 10 MB attachments
  peers.py make-small DIR N       N small mails (2 KB, every third with an attachment)
  peers.py read OUTDIR MAIL...    parses each mail with email and saves its attachments,
                                  as ReadMail does (headers and body decoded)
  peers.py pop HOST PORT USER PASSWORD OUTDIR   fetches every message with poplib
"""
import email
import email.policy
import os
import poplib
import random
import sys
from email.message import EmailMessage


def make_big(path):
    rng = random.Random(1)
    msg = EmailMessage()
    msg["From"] = "big@example.test"
    msg["To"] = "you@example.test"
    msg["Subject"] = "五つの添付ファイル"
    msg.set_content("本文です。\n" * 1000)
    for i in range(5):
        msg.add_attachment(rng.randbytes(10 << 20), maintype="application", subtype="octet-stream",
                           filename="data%d.bin" % i)
    with open(path, "wb") as f:
        f.write(msg.as_bytes())


def make_small(directory, n):
    rng = random.Random(2)
    os.makedirs(directory, exist_ok=True)
    for i in range(n):
        msg = EmailMessage()
        msg["From"] = "山田 <user%d@example.test>" % i
        msg["To"] = "you@example.test"
        msg["Subject"] = "お知らせ %d" % i
        msg["Date"] = "Wed, 23 Dec 2026 10:%02d:00 +0900" % (i % 60)
        msg.set_content("こんにちは。" * 100 + "\n")
        if i % 3 == 0:
            msg.add_attachment(rng.randbytes(1024), maintype="application", subtype="octet-stream",
                               filename="a%d.bin" % i)
        with open(os.path.join(directory, "m%04d.eml" % i), "wb") as f:
            f.write(msg.as_bytes())


def read(outdir, mails):
    for k, path in enumerate(mails):
        with open(path, "rb") as f:
            msg = email.message_from_binary_file(f, policy=email.policy.default)
        headers = [(name, str(value)) for name, value in msg.items()]
        body = msg.get_body(("plain", "html"))
        text = body.get_content() if body is not None else ""
        for i, part in enumerate(msg.iter_attachments()):
            name = os.path.basename(part.get_filename() or "attach%02d.bin" % (i + 1))
            with open(os.path.join(outdir, "%d-%s" % (k, name)), "wb") as f:
                f.write(part.get_payload(decode=True) or b"")
        del headers, text


def pop(host, port, user, password, outdir):
    p = poplib.POP3(host, int(port))
    p.user(user)
    p.pass_(password)
    count = p.stat()[0]
    for i in range(1, count + 1):
        lines = p.retr(i)[1]
        with open(os.path.join(outdir, "%d.eml" % i), "wb") as f:
            f.write(b"\r\n".join(lines) + b"\r\n")
    p.quit()


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "make-big":
        make_big(sys.argv[2])
    elif cmd == "make-small":
        make_small(sys.argv[2], int(sys.argv[3]))
    elif cmd == "read":
        read(sys.argv[2], sys.argv[3:])
    else:
        pop(*sys.argv[2:7])
