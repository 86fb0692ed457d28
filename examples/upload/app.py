"""An upload page as Japanese sites have it, in Shift_JIS, served by Flask.

GET / is the form (name, mail, comment, a file). POST /upload hands the raw request
body to the component: Form for the fields, FormFileName and FormFileSize for the
file, FormSaveAs to save it; Kconv tells the saved file's code and converts it for
the answer, RepTagChar escapes what the visitor sent. The answer is Shift_JIS too. The
saved file is removed once the answer is made: the page keeps no upload.

Installed (the package puts this folder in /usr/share/yorozu/upload), it needs no
setting: the yorozu module and the component are found where the package put them.

    gunicorn -c /usr/share/yorozu/upload/gunicorn.conf.py --chdir /usr/share/yorozu/upload app:app

gunicorn.conf.py serves it with threads, so that clients sending slowly hold no worker;
yorozu-upload.service runs it so, and nginx-site.conf puts nginx in front (nginx takes
each body whole before the page sees it). From a build tree, PYTHONPATH=build/out/python
and YOROZU_REGISTRY=build/registry (after yorozu register) reach the built module.

Environment: YOROZU_UPLOAD_DIR, where uploads are saved while a request is answered
(default: a new directory under the temporary directory).
"""

import atexit
import os
import secrets
import shutil
import tempfile

from flask import Flask, Response, abort, request

import yorozu

CODES = {1: "Shift_JIS", 2: "EUC-JP", 3: "JIS", 4: "UTF-16", 5: "UTF-8"}
SHIFT_JIS = "text/html; charset=Shift_JIS"
# The preview of the uploaded text, in characters.
PREVIEW = 2000

# The largest request body taken; a larger one is answered 413.
MAX_BODY = 16 * 2**20

app = Flask(__name__)
UPLOAD_DIR = os.environ.get("YOROZU_UPLOAD_DIR")
if not UPLOAD_DIR:
    # A directory of this process's own, gone with it.
    UPLOAD_DIR = tempfile.mkdtemp(prefix="yorozu-uploads-")
    atexit.register(shutil.rmtree, UPLOAD_DIR, True)
os.makedirs(UPLOAD_DIR, mode=0o700, exist_ok=True)

FORM = """<!DOCTYPE html>
<html lang="ja"><head><meta charset="Shift_JIS"><title>ファイルの送信</title></head>
<body>
<h1>ファイルの送信</h1>
<form method="post" action="/upload" enctype="multipart/form-data" accept-charset="Shift_JIS">
<p>お名前 <input type="text" name="name" id="name"></p>
<p>メール <input type="text" name="mail" id="mail"></p>
<p>コメント<br><textarea name="comment" id="comment" rows="4" cols="40"></textarea></p>
<p>ファイル <input type="file" name="photo" id="photo"></p>
<p><input type="submit" value="送信する" id="send"></p>
</form>
</body></html>
"""

ANSWER = """<!DOCTYPE html>
<html lang="ja"><head><meta charset="Shift_JIS"><title>受け付けました</title></head>
<body>
<h1>受け付けました</h1>
<table>
<tr><th>お名前</th><td id="name">{name}</td></tr>
<tr><th>メール</th><td id="mail">{mail}</td></tr>
<tr><th>コメント</th><td id="comment">{comment}</td></tr>
<tr><th>ファイル名</th><td id="filename">{filename}</td></tr>
<tr><th>サイズ</th><td id="size">{size} バイト</td></tr>
<tr><th>文字コード</th><td id="code">{code}</td></tr>
</table>
<h2>ファイルの内容</h2>
<pre id="content">{content}</pre>
</body></html>
"""


def shift_jis(page, status=200):
    # Characters Shift_JIS lacks become character references rather than errors.
    return Response(page.encode("cp932", "xmlcharrefreplace"), status=status, content_type=SHIFT_JIS)


def is_utf8(data):
    try:
        return not data.isascii() and bool(data.decode("utf-8"))
    except UnicodeDecodeError:
        return False


def raw_body():
    """The raw request body, as a page hands it to Form, read up to MAX_BODY bytes."""
    if (request.content_length or 0) > MAX_BODY:
        abort(413)
    chunks, size = [], 0
    while size <= MAX_BODY:  # also bounds a body sent without a length
        chunk = request.stream.read(min(1 << 20, MAX_BODY + 1 - size))
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)
        size += len(chunk)
    abort(413)


@app.get("/")
def form():
    return shift_jis(FORM)


@app.post("/upload")
def upload():
    body = raw_body()
    y = yorozu.Dispatch("Yorozu")  # one object a request: an object serves one caller
    name = y.Form(body, "name")
    mail = y.Form(body, "mail")
    comment = y.Form(body, "comment")
    sent_name = y.FormFileName(body, "photo")
    size = y.FormFileSize(body, "photo")
    # Browsers may send a path; only its last component is shown. The file is saved
    # under a name of our own: what the visitor sent never chooses a path here.
    shown_name = sent_name.replace("\\", "/").rsplit("/", 1)[-1]
    code, content = "-", ""
    if size > 0:
        path = os.path.join(UPLOAD_DIR, secrets.token_hex(8) + ".upload")
        try:
            if y.FormSaveAs(body, "photo", path) == size:
                data = y.BinaryRead(path)
                detected = y.Kconv(data, 0)
                if detected in (0, 1) and is_utf8(data):
                    detected = 5  # the component's detection never answers UTF-8
                code = CODES.get(detected, str(detected))
                content = y.Kconv(data, 5, detected).decode("utf-8", "replace")[:PREVIEW]
        finally:
            # The answer holds what the page shows of the file: the file itself is not
            # kept, so that uploads never fill the disk.
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass
    page = ANSWER.format(
        name=y.RepTagChar(name),
        mail=y.RepTagChar(mail),
        comment=y.RepTagChar(comment),
        filename=y.RepTagChar(shown_name) if sent_name else "(なし)",
        size=max(size, 0),
        code=code,
        content=y.RepTagChar(content),
    )
    return shift_jis(page)
