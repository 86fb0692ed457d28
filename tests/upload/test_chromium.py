"""The upload page in headless Chromium, driven over its DevTools pipe: the form is
filled with Japanese text, a Shift_JIS file is attached, the form is sent, and the
answer page must show the fields and the file's name, size and code. A screenshot of
the answer is kept in the build tree (artefacts/upload-chromium.png)."""

import base64
import json
import os
import select
import subprocess
import time

from conftest import need

TIMEOUT = 30


class Browser:
    """Chromium with --remote-debugging-pipe: commands in on fd 3, answers out on fd 4,
    each a JSON text ended by a NUL."""

    def __init__(self, profile, log):
        to_child, self._out = os.pipe()
        self._in, from_child = os.pipe()

        def pipes():
            os.dup2(to_child, 3)
            os.dup2(from_child, 4)

        argv = [need("chromium"), "--headless", "--disable-gpu", "--remote-debugging-pipe",
                f"--user-data-dir={profile}", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--window-size=900,700", "about:blank"]
        if os.geteuid() == 0:
            argv.append("--no-sandbox")
        self.proc = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, pass_fds=(3, 4),
                                     preexec_fn=pipes)
        os.close(to_child)
        os.close(from_child)
        self._buffer = b""
        self._id = 0
        self._events = []

    def _read(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            assert left > 0, "no answer from chromium"
            ready, _, _ = select.select([self._in], [], [], left)
            if ready:
                chunk = os.read(self._in, 65536)
                assert chunk, "chromium closed its pipe"
                self._buffer += chunk
        message, _, self._buffer = self._buffer.partition(b"\0")
        return json.loads(message)

    def send(self, method, session=None, **params):
        self._id += 1
        message = {"id": self._id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self._out, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + TIMEOUT
        while True:
            m = self._read(deadline)
            if m.get("id") == self._id:
                assert "error" not in m, (method, m["error"])
                return m["result"]
            self._events.append(m)

    def wait_for(self, event, session):
        deadline = time.monotonic() + TIMEOUT
        while True:
            for i, m in enumerate(self._events):
                if m.get("method") == event and m.get("sessionId") == session:
                    del self._events[: i + 1]
                    return m
            self._events.append(self._read(deadline))

    def close(self):
        try:
            os.write(self._out, json.dumps({"id": 0, "method": "Browser.close", "params": {}}).encode() + b"\0")
            self.proc.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            pass
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self._in)
        os.close(self._out)


def test_the_upload_page_in_chromium(server, tmp_path):
    text = "これは添付ファイルです。\n春はあけぼの。\n"
    attached = tmp_path / "メモ帳.txt"
    attached.write_bytes(text.encode("cp932"))
    artefacts = os.environ.get("YOROZU_ARTEFACTS", str(tmp_path))
    os.makedirs(artefacts, exist_ok=True)
    with open(tmp_path / "chromium.log", "wb") as log:
        browser = Browser(tmp_path / "profile", log)
    try:
        target = browser.send("Target.createTarget", url="about:blank")["targetId"]
        s = browser.send("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        browser.send("Page.enable", s)
        browser.send("Page.navigate", s, url=server.url + "/")
        browser.wait_for("Page.loadEventFired", s)
        fill = ("document.getElementById('name').value = '鈴木 一郎';"
                "document.getElementById('mail').value = 'ichiro@example.jp';"
                "document.getElementById('comment').value = '初めて送ります。<よろしく>';")
        browser.send("Runtime.evaluate", s, expression=fill)
        root = browser.send("DOM.getDocument", s)["root"]["nodeId"]
        node = browser.send("DOM.querySelector", s, nodeId=root, selector="#photo")["nodeId"]
        browser.send("DOM.setFileInputFiles", s, nodeId=node, files=[str(attached)])
        browser.send("Runtime.evaluate", s, expression="document.getElementById('send').click()")
        browser.wait_for("Page.loadEventFired", s)
        shot = browser.send("Page.captureScreenshot", s, format="png")["data"]
        with open(os.path.join(artefacts, "upload-chromium.png"), "wb") as f:
            f.write(base64.b64decode(shot))

        def cell(id):
            return browser.send("Runtime.evaluate", s, returnByValue=True,
                                expression=f"document.getElementById('{id}').textContent")["result"]["value"]

        assert browser.send("Runtime.evaluate", s, expression="document.characterSet",
                            returnByValue=True)["result"]["value"] == "Shift_JIS"
        assert cell("name") == "鈴木 一郎"
        assert cell("mail") == "ichiro@example.jp"
        assert cell("comment") == "初めて送ります。<よろしく>"  # escaped in the page, shown as sent
        assert cell("filename") == "メモ帳.txt"
        assert cell("size") == f"{len(text.encode('cp932'))} バイト"
        assert cell("code") == "Shift_JIS"
        assert cell("content") == text
    finally:
        browser.close()
