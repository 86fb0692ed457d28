"""The oracle of the SortMail tests: Python's email package.

  sort_oracle.py make DIR N              writes N mails (and a few files that are not mail,
                                         and symbolic links to mails)
  sort_oracle.py sort DIR HEADER OPT FILTER   prints "NAME<TAB>VALUE" lines as SortMail
                                         should list them

Date sorts by its time (mails whose Date is missing or not a date first), other fields by
their decoded text (code point order, which is UTF-8's byte order); ties by file name.
The filter matches the decoded value as a substring, ASCII letters without regard to case.
"""
import email
import email.header
import email.policy
import email.utils
import os
import random
import re
import sys
from email.header import Header

WORDS = ["report", "Meeting", "invoice", "日本語", "会議の予定", "ｶﾀｶﾅ", "ｱﾝｹｰﾄ", "Re:", "質問", "update"]


def make(directory, n):
    rng = random.Random(12)
    os.makedirs(directory, exist_ok=True)
    for i in range(n):
        subject = " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 4)))
        if any(ord(c) > 127 for c in subject):
            kana = any(0xFF61 <= ord(c) <= 0xFF9F for c in subject)  # not in ISO-2022-JP
            subject = Header(subject, "utf-8" if kana else rng.choice(["iso-2022-jp", "utf-8"])).encode()
        t = rng.randint(0, 2 ** 31 - 1)
        tz = rng.choice([0, 9 * 3600, -8 * 3600, 5 * 3600 + 1800])
        date = email.utils.formatdate(t, localtime=False).replace("-0000", "%+03d%02d" % (tz // 3600, abs(tz) % 3600 // 60))
        kind = rng.random()
        if kind < 0.03:
            date = None
        elif kind < 0.05:
            date = "not a date"
        elif kind < 0.2:
            date += " (JST)"
        head = "From: user%d@example.test\r\n" % i
        if date is not None:
            head += "Date: %s\r\n" % date
        if rng.random() > 0.02:
            head += "Subject: %s\r\n" % subject
        with open(os.path.join(directory, "m%04d.eml" % i), "w", encoding="ascii") as f:
            f.write(head + "\r\nbody %d\r\n" % i)
    with open(os.path.join(directory, "picture.bin"), "wb") as f:
        f.write(bytes(range(256)) * 8)
    with open(os.path.join(directory, "notes.txt"), "w") as f:
        f.write("just some notes\nnot a mail\n")
    open(os.path.join(directory, "empty"), "w").close()
    os.makedirs(os.path.join(directory, "subdir"), exist_ok=True)
    with open(os.path.join(directory, ".hidden.eml"), "w") as f:
        f.write("Subject: hidden\r\n\r\n")
    # Symbolic links to a mail (relative and absolute): never followed.
    inner = os.path.join(directory, "subdir", "inner.eml")
    with open(inner, "w") as f:
        f.write("Subject: report via a link\r\n\r\n")
    os.symlink(os.path.join("subdir", "inner.eml"), os.path.join(directory, "link.eml"))
    os.symlink(os.path.abspath(inner), os.path.join(directory, "link2.eml"))


def decoded(value):
    # Unfolded and decoded; control characters (C0 but TAB, DEL, C1) shown as U+FFFD.
    value = value.replace("\r", "").replace("\n", "")
    text = str(email.header.make_header(email.header.decode_header(value)))
    text = re.sub("[\x00-\x08\x0a-\x1f\x7f-\x9f]", "\ufffd", text)
    return re.sub(r"\s+", " ", text).strip()


def lower_ascii(s):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in s)


def sort(directory, header, opt, wanted):
    rows = []
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        if name.startswith(".") or not os.path.isfile(path) or os.path.islink(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        if not re.match(rb"[!-9;-~]+[ \t]*:", data):
            continue  # not a mail
        msg = email.message_from_bytes(data, policy=email.policy.compat32)
        raw = msg.get(header)
        value = decoded(raw) if raw is not None else ""
        if lower_ascii(wanted) not in lower_ascii(value):
            continue
        when = None
        if header.lower() == "date" and raw is not None:
            try:
                when = email.utils.parsedate_to_datetime(raw).timestamp()
            except (TypeError, ValueError):
                when = None
        key = ((0, 0) if when is None else (1, when)) if header.lower() == "date" else value.encode("utf-8")
        rows.append((key, name, value))
    rows.sort(key=lambda r: (r[0], r[1]), reverse=bool(int(opt) & 1))
    for _, name, value in rows:
        print("%s\t%s" % (name, value))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]))
    else:
        sort(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5] if len(sys.argv) > 5 else "")
