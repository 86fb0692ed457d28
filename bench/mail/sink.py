#!/usr/bin/python3
"""The benchmark's SMTP server on 127.0.0.1: aiosmtpd that accepts every mail and keeps
nothing but a count. Prints its port; runs until killed (at most 1800 s)."""
import socket
import time

from aiosmtpd.controller import Controller


class Sink:
    count = 0

    async def handle_DATA(self, server, session, envelope):
        Sink.count += 1
        return "250 OK"


s = socket.socket()
s.bind(("127.0.0.1", 0))
port = s.getsockname()[1]
s.close()
c = Controller(Sink(), hostname="127.0.0.1", port=port, server_hostname="bench.invalid", decode_data=False,
               data_size_limit=0)
c.start()
print(port, flush=True)
try:
    time.sleep(1800)
finally:
    c.stop()
