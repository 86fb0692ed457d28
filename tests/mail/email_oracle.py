"""The oracle of the ReadMail tests: Python's email package.

  email_oracle.py make DIR       writes Japanese test mails into DIR (jp-*.eml) and, for
                                 those Python's codecs cannot read (CP932 extensions),
                                 the expected decoding beside them (NAME.expected.json);
                                 and mails of a hostile sender (hostile-*.eml)
  email_oracle.py compare LIST   LIST has lines "MAIL<TAB>RESULT": RESULT holds ReadMail's
                                 strings (UTF-8, each ended by a NUL). Prints every
                                 difference; exit status 1 when there is one.

Both sides follow one choice of parts: the body is the first text/plain leaf that has no
file name and is not an attachment (else the first such text/html, as text; else the text
of a multipart whose boundary never appears); every other leaf that is not such a text
part is a file; message/rfc822 parts are leaves.
"""
import email
import email.header
import email.policy
import hashlib
import json
import os
import re
import sys
from email.header import Header
from email.message import EmailMessage
from email.mime.text import MIMEText


def leaves(part):
    if part.get_content_maintype() == "multipart" and part.is_multipart():
        for sub in part.get_payload():
            yield from leaves(sub)
    else:
        yield part


def filename(part):
    try:
        return part.get_filename()
    except Exception:
        return None


def is_text(part):
    return (part.get_content_maintype() == "text" and not filename(part)
            and part.get_content_disposition() != "attachment")


def text_of(part):
    """The text of a part; a NUL (which a string cannot hold) shown as U+FFFD."""
    try:
        text = part.get_content()
    except (LookupError, UnicodeError):
        payload = part.get_payload(decode=True) or b""
        text = payload.decode("utf-8", "replace")
    return text.replace("\0", "\ufffd")


# What a decoded header value cannot hold: C0 controls but TAB, DEL and C1, each shown as
# U+FFFD, so that none ends or hides the rest of the value.
CONTROLS = re.compile("[\x00-\x08\x0a-\x1f\x7f-\x9f]")


def header_text(value):
    """A header value as decode_header reads it: unfolded, encoded words decoded, the rest
    kept, control characters replaced."""
    if isinstance(value, Header):
        value = str(value)
    value = value.replace("\r", "").replace("\n", "")
    try:
        text = str(email.header.make_header(email.header.decode_header(value)))
    except Exception:
        text = value
    try:  # raw 8-bit text (kept as surrogates): UTF-8 when it is UTF-8
        text = text.encode("utf-8", "surrogateescape").decode("utf-8")
    except UnicodeError:
        text = text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
    return CONTROLS.sub("\ufffd", text)


def expected(path):
    side = path + ".expected.json"
    if os.path.exists(side):
        with open(side, encoding="utf-8") as f:
            return json.load(f)
    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    with open(path, "rb") as f:
        raw = email.message_from_binary_file(f, policy=email.policy.compat32)
    headers = [[k, header_text(v)] for k, v in raw.items()]
    plain = html = None
    files = []
    preamble = None
    for leaf in leaves(msg):
        if leaf.get_content_maintype() == "multipart":  # no boundary found: its text
            preamble = preamble if preamble is not None else leaf.get_payload()
        elif is_text(leaf) and leaf.get_content_subtype() == "plain":
            plain = plain or leaf
        elif is_text(leaf) and leaf.get_content_subtype() == "html":
            html = html or leaf
        elif not is_text(leaf):
            name = filename(leaf) or ""
            name = re.split(r"[/\\]", name)[-1]
            if not name or name in (".", "..") or re.search(r"[\x00-\x1f\x7f]", name) or len(name.encode()) > 200:
                name = None  # replaced by a generated name
            elif name.startswith("."):
                name = "_" + name[1:]  # never a hidden file
            if leaf.get_content_maintype() == "message":
                files.append([name, None, False])  # saved as the whole message: not compared by bytes
            else:
                data = leaf.get_payload(decode=True) or b""
                if leaf.get_content_maintype() == "text":
                    data = data.replace(b"\r\n", b"\n")  # Python gives text parts LF line ends
                files.append([name, hashlib.md5(data).hexdigest(), leaf.get_content_maintype() == "text"])
    body = text_of(plain) if plain is not None else None if html is not None else preamble
    html_text = html is not None and plain is None and re.sub(r"<[^>]*>|\s", "", text_of(html)) != ""
    return {"headers": headers, "body": body, "html": html_text, "files": files}


def ours(result):
    with open(result, "rb") as f:
        strings = [s.decode("utf-8") for s in f.read().split(b"\0")[:-1]]
    headers, body, files = [], None, []
    for s in strings:
        if s.startswith("body:") and body is None:
            body = s[5:]
        elif s.startswith("file:"):
            with open(s[5:], "rb") as f:
                files.append([os.path.basename(s[5:]), hashlib.md5(f.read()).hexdigest(), s[5:]])
        else:
            name, _, value = s.partition(": ")
            headers.append([name, value])
    return {"headers": headers, "body": body, "files": files}


def norm(text):
    # The raw value keeps its folding (line ends and white space); ours is unfolded.
    return re.sub(r"\s+", " ", text).strip()


# Mails where the two sides differ on purpose or on malformed input, each with why. A
# listed aspect that agrees again is reported, so the list cannot go stale.
KNOWN = {
    # A multipart reusing its parent's boundary: GMime nests it and keeps every part,
    # Python's parser drops the inner parts.
    ("msg_15.txt", "files"): "nested boundary",
    ("msg_39.txt", "files"): "nested boundary",
    # Text labelled us-ascii (or with a wrong charset) that holds 8-bit bytes: read as
    # UTF-8 when valid, else as Japanese (the users' case); Python replaces the bytes.
    ("chardet-success-big-5.raw", "body"): "unlabelled 8-bit",
    ("chardet-success-iso-8859-1.raw", "body"): "unlabelled 8-bit",
    ("incorrect-charset.raw", "body"): "unlabelled 8-bit",
    # "base64" over text that is not base64: decoded as base64 (Python falls back to the
    # raw text when the padding is wrong).
    ("mime-bad-content-transfer-encoding.raw", "body"): "not base64",
    # A multipart without a boundary parameter whose header runs into the preamble.
    ("qp-utf8-header-no-break.raw", "body"): "no boundary",
    ("qp-utf8-header-no-break.raw", "files"): "no boundary",
    # A parameter line folded without white space: GMime reads it as part of the field,
    # Python ends the header there and decodes the rest as base64.
    ("bad-header-wrap.raw", "file"): "broken fold",
}


def lines(text):
    # Line ends compare as LF: Python's text content has LF where the mail has CR LF.
    return (text or "").replace("\r\n", "\n")


def compare(listing):
    differences = 0
    with open(listing, encoding="utf-8") as f:
        pairs = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    for mail, result in pairs:
        want, got = expected(mail), ours(result)
        problems = []
        wh = [[k.lower(), norm(v)] for k, v in want["headers"]]
        gh = [[k.lower(), norm(v)] for k, v in got["headers"]]
        if wh != gh:
            for w, g in zip(wh + [None] * len(gh), gh + [None] * len(wh)):
                if w != g:
                    problems.append("header: want %r got %r" % (w, g))
                    break
        if want.get("html"):
            if not got["body"]:
                problems.append("html body missing")
        elif lines(want["body"]) != lines(got["body"]):
            problems.append("body: want %r got %r" % ((want["body"] or "")[:120], (got["body"] or "")[:120]))
        if len(want["files"]) != len(got["files"]):
            problems.append("files: want %d got %d" % (len(want["files"]), len(got["files"])))
        else:
            for i, (w, g) in enumerate(zip(want["files"], got["files"])):
                if w[2]:
                    with open(g[2], "rb") as f:
                        g[1] = hashlib.md5(f.read().replace(b"\r\n", b"\n")).hexdigest()
                if w[1] is not None and w[1] != g[1]:
                    problems.append("file %d: md5 want %s got %s" % (i + 1, w[1], g[1]))
                stem, dot, ext = (w[0] or "").rpartition(".") if "." in (w[0] or "")[1:] else (w[0], "", "")
                if w[0] and g[0] != w[0] and not re.fullmatch(re.escape(stem) + r"-\d+" + re.escape(dot + ext), g[0]):
                    problems.append("file %d: name want %r got %r" % (i + 1, w[0], g[0]))
        base = os.path.basename(mail)
        unexpected = []
        for p in problems:
            aspect = p.split(":")[0].split(" ")[0]
            if (base, aspect) in KNOWN:
                print("%s: known (%s): %s" % (base, KNOWN[base, aspect], p[:160]))
            else:
                unexpected.append(p)
                print("%s: %s" % (base, p))
        for (name, aspect), why in KNOWN.items():
            if name == base and not any(p.split(":")[0].split(" ")[0] == aspect for p in problems):
                unexpected.append("agrees now: " + aspect)
                print("%s: listed as known (%s) but agrees now" % (base, why))
        differences += bool(unexpected)
    print("%d of %d mails differ" % (differences, len(pairs)))
    return 1 if differences else 0


JP = "日本語のメール、全角ＡＢＣと「かぎ括弧」"


def make(directory):
    os.makedirs(directory, exist_ok=True)

    def write(name, msg, want=None):
        path = os.path.join(directory, name)
        with open(path, "wb") as f:
            f.write(msg if isinstance(msg, bytes) else msg.as_bytes())
        if want is not None:
            with open(path + ".expected.json", "w", encoding="utf-8") as f:
                json.dump(want, f, ensure_ascii=False)

    # Subjects, display names, bodies and attachment names in each charset, composed by
    # Python's email (legacy API, which writes ISO-2022-JP, Shift_JIS and EUC-JP).
    for charset in ["iso-2022-jp", "shift_jis", "euc-jp", "utf-8"]:
        msg = email.message.Message()
        msg["From"] = Header("山田 太郎", charset).encode() + " <taro@example.test>"
        msg["To"] = Header("佐藤 花子", charset).encode() + " <hanako@example.test>"
        msg["Subject"] = Header(JP * 3, charset).encode()  # long: folded encoded words
        msg["Date"] = "Wed, 23 Dec 2026 10:00:00 +0900"
        msg["MIME-Version"] = "1.0"
        msg.set_type("multipart/mixed")
        body = MIMEText(JP + "\n本文の二行目\n", "plain", charset)
        att = email.message.Message()
        att.set_type("application/octet-stream")
        att.set_param("name", "資料 " + charset + ".bin", charset=charset)
        att.add_header("Content-Disposition", "attachment")
        att.set_param("filename", ("utf-8" if charset != "shift_jis" else charset, "", "添付ファイル長い名前の資料_" + charset + ".bin"),
                      header="Content-Disposition")
        att.add_header("Content-Transfer-Encoding", "base64")
        att.set_payload(email.base64mime.body_encode(bytes(range(256)) * 4))
        msg.attach(body)
        msg.attach(att)
        write("jp-%s.eml" % charset, msg)

    # RFC 2231 continuations, written as mailers do.
    name = "とても長い日本語のファイル名をもつ添付ファイル.txt"
    enc = "".join("%%%02X" % b for b in name.encode("utf-8"))
    parts = [enc[i:i + 60] for i in range(0, len(enc), 60)]
    disp = "attachment;" + "".join("\r\n filename*%d*=%s%s;" % (i, "UTF-8''" if i == 0 else "", p)
                                   for i, p in enumerate(parts)).rstrip(";")
    raw = ("From: a@example.test\r\nSubject: continuations\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nsee\r\n"
           "--b\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Disposition: " + disp + "\r\n\r\nabc\r\n--b--\r\n")
    write("jp-rfc2231.eml", raw.encode("ascii"))

    # What Windows mailers send: JIS with the NEC row 13 and NEC-selected IBM extensions
    # (which cp932 maps), half-width katakana by ESC ( I, and Shift_JIS labelled
    # Shift_JIS that holds CP932 characters. Python's codecs refuse these: the expected
    # text is given.
    ext = "①②㈱髙﨑ｱｲｳｶﾞ"
    sjis = ext.encode("cp932")
    jis = bytearray(b"\x1b$B")
    for ch in ext:
        b = ch.encode("cp932")
        if len(b) == 1:
            jis += b"\x1b(I" + bytes([b[0] - 0x80]) + b"\x1b$B"
        else:
            s1, s2 = b
            j1 = 2 * (s1 - (0x71 if s1 <= 0x9F else 0xB1)) + 1
            if s2 > 0x7F:
                s2 -= 1
            if s2 >= 0x9E:
                j2 = s2 - 0x7D
                j1 += 1
            else:
                j2 = s2 - 0x1F
            jis += bytes([j1, j2])
    jis += b"\x1b(B"
    import base64
    word = "=?ISO-2022-JP?B?" + base64.b64encode(bytes(jis)).decode() + "?="
    raw = (b"From: " + word.encode() + b" <win@example.test>\r\nSubject: " + word.encode() +
           b"\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" + bytes(jis) + b"\r\n")
    write("jp-cp932-jis.eml", raw, {"headers": [["From", ext + " <win@example.test>"], ["Subject", ext],
                                               ["MIME-Version", "1.0"], ["Content-Type", "text/plain; charset=ISO-2022-JP"]],
                                   "body": ext + "\r\n", "files": []})
    raw = (b"From: sjis@example.test\r\nSubject: =?Shift_JIS?B?" + base64.b64encode(sjis) +
           b"?=\r\nContent-Type: text/plain; charset=Shift_JIS\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + sjis + b"\r\n")
    write("jp-cp932-sjis.eml", raw, {"headers": [["From", "sjis@example.test"], ["Subject", ext],
                                                ["Content-Type", "text/plain; charset=Shift_JIS"],
                                                ["Content-Transfer-Encoding", "8bit"]],
                                    "body": ext + "\r\n", "files": []})
    # An encoded word split inside a character: the two halves of one UTF-8 character.
    a, b = "日".encode("utf-8")[:2], "日".encode("utf-8")[2:] + "本".encode("utf-8")
    raw = (b"Subject: =?UTF-8?B?" + base64.b64encode(a) + b"?=\r\n =?UTF-8?B?" + base64.b64encode(b) +
           b"?=\r\n\r\nx\r\n")
    write("jp-split-word.eml", raw, {"headers": [["Subject", "日本"]], "body": "x\r\n", "files": []})

    # A hostile sender: control characters encoded in the header and raw in it, a NUL in
    # the body, names that would hide a file or plant one of the directory's own.
    write("hostile-controls.eml",
          b"From: =?UTF-8?Q?Eve=00?= <eve@evil.example>\r\nSubject: =?UTF-8?B?AA==?= rest\r\n"
          b"X-Raw: a\0b\x01\x7f\r\nX-Encoded: =?UTF-8?Q?a=0D=0Ab=C2=85c=09d?=\r\n"
          b"Content-Type: text/plain; charset=utf-8\r\n\r\none\0two\r\n")
    parts = [b'name="a\0b.txt"', b'name=".yzpop3.uidl"', b"name*=utf-8''%2Eyz-planted", b'name="x/.hidden"']
    raw = b"From: a@example.test\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\n\r\ntext\r\n"
    for p in parts:
        raw += b"--B\r\nContent-Type: application/octet-stream; " + p + b"\r\n\r\nbytes\r\n"
    write("hostile-names.eml", raw + b"--B--\r\n")


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        sys.exit(compare(sys.argv[2]))
