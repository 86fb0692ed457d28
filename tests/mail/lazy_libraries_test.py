#!/usr/bin/python3
"""libyzsmtp.so loads OpenSSL, libcurl and GMime only when a call needs them: its version,
Base64 and a plain socket map none of them; TLS, sending and sorting by date then open
each and work through it.

    lazy_libraries_test.py OUT_DIR
"""
import ctypes
import os
import sys
import tempfile

HEAVY = {"ssl": "libssl.so.3", "curl": "libcurl.so.4", "gmime": "libgmime-3.0.so"}


def mapped():
    with open("/proc/self/maps") as f:
        text = f.read()
    return {k for k, name in HEAVY.items() if name in text}


def main():
    lib = ctypes.CDLL(os.path.join(sys.argv[1], "libyzsmtp.so"))
    failures = []
    checks = [0]

    def expect(what, want):
        checks[0] += 1
        got = mapped()
        if got != want:
            failures.append("%s: mapped %s, expected %s" % (what, sorted(got), sorted(want)))

    expect("loading the library", set())
    lib.YzsmtpVersion.restype = ctypes.c_char_p
    assert lib.YzsmtpVersion()
    lib.YzSocketCreate.restype = ctypes.c_void_p
    lib.YzSocketDestroy.argtypes = [ctypes.c_void_p]
    s = lib.YzSocketCreate()
    expect("the version and a socket", set())

    lib.YzSocketSetTls.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_char_p]
    checks[0] += 3  # TLS, the mail's failure, the sorted list
    if lib.YzSocketSetTls(s, 1, b"") != 0:
        failures.append("TLS could not be set up")
    lib.YzSocketDestroy(s)
    expect("TLS set up", {"ssl"})

    # Nothing listens on port 1: the mail fails at the connect, after libcurl is opened.
    msg = ctypes.create_string_buffer(128)
    lib.YzSendMail.argtypes = [ctypes.c_char_p] * 6 + [ctypes.c_char_p, ctypes.c_uint]
    sent = lib.YzSendMail(b"127.0.0.1:1 tls=none timeout=5", b"to@example.test", b"from@example.test",
                          b"s", b"b", b"", msg, 65001)
    if sent != 0 or b"127.0.0.1" not in msg.value:
        failures.append("SendMail to a closed port: %d %r" % (sent, msg.value))
    expect("a mail sent", {"ssl", "curl"})

    with tempfile.TemporaryDirectory() as d:
        for name, date in (("a.eml", "Wed, 23 Dec 2026 10:00:00 +0900"), ("b.eml", "Tue, 22 Dec 2026 10:00:00 +0900")):
            with open(os.path.join(d, name), "w") as f:
                f.write("From: x@example.test\r\nDate: %s\r\n\r\nbody\r\n" % date)
        count = ctypes.c_int32(0)
        lib.YzSortMail.restype = ctypes.POINTER(ctypes.c_char_p)
        lib.YzSortMail.argtypes = [ctypes.POINTER(ctypes.c_int32), ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int32,
                                   ctypes.c_char_p, ctypes.c_int32, ctypes.c_uint32]
        names = lib.YzSortMail(ctypes.byref(count), d.encode(), b"date", 0, b"", 0, 65001)
        listed = [names[i].split(b"\t")[0] for i in range(count.value)]
        if listed != [b"b.eml", b"a.eml"]:
            failures.append("SortMail by date: %r" % listed)
    expect("mails sorted by date", {"ssl", "curl", "gmime"})

    for f in failures:
        print("FAIL:", f)
    print("%d passed, %d failed" % (checks[0] - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
