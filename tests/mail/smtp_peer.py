#!/usr/bin/python3
"""SMTP peer for the mail tests, on 127.0.0.1 only (aiosmtpd).

  smtp_peer.py [--plain-port P] DIR [CERT KEY]

Prints one line "PLAIN AUTH SMTPS TLSONLY SILENT GREET421 CLOSED" with the ports of:
  PLAIN     plain SMTP, no AUTH offered (on port P when given)
  AUTH      STARTTLS, then AUTH (user "mailer", password "s3cret pass"), required for MAIL
  SMTPS     implicit TLS with the same AUTH
  TLSONLY   STARTTLS, but no AUTH offered
  SILENT    accepts connections and never answers
  GREET421  answers every connection with "421 4.3.2 too busy" and closes
  CLOSED    nothing listens there
(AUTH, SMTPS and TLSONLY are 0 without CERT and KEY.) Each accepted message is written to
DIR/N.eml (the DATA bytes, dot-unstuffed, CR LF kept) and DIR/N.json (envelope sender,
recipients, whether the session was authenticated), the .json last, by a rename.
RCPT TO an address starting with "unknown@" gets "550 5.1.1 unknown user"; one starting
with "busy@" gets "451 4.3.0 try again later". Runs until killed, or 300 seconds.
"""
import json
import os
import socket
import ssl
import sys
import threading
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

USER, PASSWORD = b"mailer", b"s3cret pass"


class Handler:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0
        self.lock = threading.Lock()

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("unknown@"):
            return "550 5.1.1 unknown user"
        if address.startswith("busy@"):
            return "451 4.3.0 try again later"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            n = self.count
        base = os.path.join(self.directory, str(n))
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        meta = {"from": envelope.mail_from, "rcpt": envelope.rcpt_tos,
                "auth": bool(session.authenticated)}
        with open(base + ".tmp", "w") as f:
            json.dump(meta, f)
        os.rename(base + ".tmp", base + ".json")
        return "250 OK queued"


class NoAuthSMTP(SMTP):
    """Offers STARTTLS but never AUTH."""

    async def push(self, status):
        if not (isinstance(status, str) and status.startswith("250-AUTH")):
            await super().push(status)


class NoAuthController(Controller):
    def factory(self):
        return NoAuthSMTP(self.handler, **self.SMTP_kwargs)


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and auth_data.login == USER and auth_data.password == PASSWORD
    return AuthResult(success=ok, handled=False, auth_data=auth_data)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def raw_server(answer):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    held = []

    def run():
        while True:
            c, _ = s.accept()
            if answer:
                c.sendall(answer)
                c.close()
            else:
                held.append(c)  # never answered
    threading.Thread(target=run, daemon=True).start()
    return s.getsockname()[1]


def main():
    args = sys.argv[1:]
    plain_port = 0
    if args[:1] == ["--plain-port"]:
        plain_port = int(args[1])
        args = args[2:]
    directory = args[0]
    handler = Handler(directory)
    common = dict(hostname="127.0.0.1", server_hostname="mail.test.invalid", enable_SMTPUTF8=True,
                  decode_data=False)
    controllers = []
    plain = Controller(handler, port=plain_port or free_port(), **common)
    plain.start()
    controllers.append(plain)
    auth_port = smtps_port = tls_port = 0
    if len(args) >= 3:
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(args[1], args[2])
        starttls = Controller(handler, port=free_port(), tls_context=ctx, authenticator=authenticator,
                              auth_require_tls=True, auth_required=True, **common)
        starttls.start()
        controllers.append(starttls)
        auth_port = starttls.port
        smtps = Controller(handler, port=free_port(), ssl_context=ctx, authenticator=authenticator,
                           auth_require_tls=False, auth_required=True, **common)
        smtps.start()
        controllers.append(smtps)
        smtps_port = smtps.port
        tls_only = NoAuthController(handler, port=free_port(), tls_context=ctx, **common)
        tls_only.start()
        controllers.append(tls_only)
        tls_port = tls_only.port
    silent = raw_server(None)
    busy = raw_server(b"421 4.3.2 too busy\r\n")
    print(plain.port, auth_port, smtps_port, tls_port, silent, busy, free_port(), flush=True)
    try:
        time.sleep(300)
    finally:
        for c in controllers:
            c.stop()


if __name__ == "__main__":
    main()
