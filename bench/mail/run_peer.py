#!/usr/bin/python3
"""The smtplib + email peer of run.py: composes and sends COUNT mails, one connection
each, as a script would.   run_peer.py PORT COUNT [ATTACHMENT]"""
import os
import smtplib
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import content  # noqa: E402

port, count = int(sys.argv[1]), int(sys.argv[2])
attachment = sys.argv[3] if len(sys.argv) > 3 else None
for _ in range(count):
    m = content.message(attachment)
    with smtplib.SMTP("127.0.0.1", port) as s:
        s.send_message(m)
