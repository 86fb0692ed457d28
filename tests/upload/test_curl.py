"""The upload page through curl: the form, uploads of files in each code, the sample
body, escaping, and saved files that stay where the application puts them and only
until the answer is made."""

import os
import subprocess

import pytest

from conftest import SOURCE, need


def curl(*args):
    r = subprocess.run([need("curl"), "-sS", "--fail", "--max-time", "30", *args], capture_output=True)
    assert r.returncode == 0, r.stderr
    return r.stdout


def post(server, fields, file_name=None, file_bytes=None, tmp_path=None):
    """A multipart upload as curl builds it: every text in Shift_JIS, as the page sends."""
    args = []
    for name, value in fields.items():
        args += [b"--form-string", name.encode() + b"=" + value.encode("cp932")]
    if file_name is not None:
        path = tmp_path / "upload.bin"
        path.write_bytes(file_bytes)
        args += [b"-F", b"photo=@" + str(path).encode() + b";filename=\"" + file_name.encode("cp932") + b"\""]
    return curl(*args, server.url + "/upload").decode("cp932")


def test_the_form_is_a_shift_jis_page(server):
    r = subprocess.run(["curl", "-sS", "-i", server.url + "/"], capture_output=True, check=True).stdout
    head, _, body = r.partition(b"\r\n\r\n")
    assert b"Content-Type: text/html; charset=Shift_JIS" in head
    page = body.decode("cp932")
    assert 'enctype="multipart/form-data"' in page and "ファイル" in page


TEXT = "日本語のファイルです。カタカナもあります。\nsecond line\n"


@pytest.mark.parametrize("code, encoding", [("Shift_JIS", "cp932"), ("EUC-JP", "euc_jp"), ("JIS", "iso2022_jp"), ("UTF-16", "utf-16-le"), ("UTF-8", "utf-8")])
def test_an_upload_shows_fields_file_name_size_and_code(server, tmp_path, code, encoding):
    data = TEXT.encode(encoding)
    page = post(server, {"name": "山田 花子", "mail": "hanako@example.jp", "comment": "よろしく <b>&</b>"},
                "C:\\書類\\メモ.txt", data, tmp_path)
    assert '<td id="name">山田 花子</td>' in page
    assert '<td id="mail">hanako@example.jp</td>' in page
    assert '<td id="comment">よろしく &lt;b&gt;&amp;&lt;/b&gt;</td>' in page
    assert '<td id="filename">メモ.txt</td>' in page
    assert f'<td id="size">{len(data)} バイト</td>' in page
    assert f'<td id="code">{code}</td>' in page
    assert "日本語のファイルです。カタカナもあります。" in page
    assert os.listdir(server.uploads) == [], "the upload is removed once answered"


def test_the_sample_body(server):
    body = os.path.join(SOURCE, "examples", "upload.body")
    with open(body, "rb") as f:
        boundary = f.readline().strip()[2:].decode()
    page = curl("--data-binary", "@" + body, "-H", f"Content-Type: multipart/form-data; boundary={boundary}",
                server.url + "/upload").decode("cp932")
    for text in ("山田 太郎", "taro@example.jp", "表示テスト：ソフトの感想です。", "写真メモ.txt", "54 バイト",
                 "Shift_JIS", "これは添付ファイルです。"):
        assert text in page


def test_a_sent_name_never_chooses_where_the_file_goes(server, tmp_path):
    page = post(server, {"name": "x"}, "../../escaped.txt", b"abc", tmp_path)
    assert '<td id="filename">escaped.txt</td>' in page
    assert '<pre id="content">abc</pre>' in page  # saved, read back, and then removed
    assert os.listdir(server.uploads) == []
    assert not (server.uploads.parent / "escaped.txt").exists()


def test_an_upload_without_a_file(server):
    page = post(server, {"name": "名前だけ"})
    assert '<td id="name">名前だけ</td>' in page and '<td id="filename">(なし)</td>' in page


@pytest.mark.parametrize("framing", [[], ["-H", "Transfer-Encoding: chunked"]], ids=["length", "chunked"])
def test_a_body_beyond_the_limit_is_refused(server, tmp_path, framing):
    big = tmp_path / "big.body"
    big.write_bytes(b"x" * (17 * 2**20))
    status = subprocess.run(
        [need("curl"), "-s", "-o", "/dev/null", "-w", "%{http_code}", "--data-binary", "@" + str(big), *framing,
         "-H", "Content-Type: multipart/form-data; boundary=b", server.url + "/upload"],
        capture_output=True, text=True).stdout
    assert status == "413"
