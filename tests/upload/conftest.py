"""The upload application served for real: gunicorn on a free loopback port, with a
registry and an upload directory of the test's own, stopped by its PID at the end
whatever happened."""

import os
import re
import shutil
import subprocess
import sys
import time

import pytest

SOURCE = os.environ["YOROZU_SOURCE"]
APP = os.path.join(SOURCE, "examples", "upload")
HOST = os.path.join(os.environ["YOROZU_OUT"], "yorozu")


def need(program):
    """The path of a peer program; a skip without it, a failure under CI."""
    path = shutil.which(program)
    if not path:
        if os.environ.get("CI") == "true":
            pytest.fail(f"{program} is not installed")
        pytest.skip(f"{program} is not installed")
    return path


def gunicorn_command(bind):
    """gunicorn as the package's unit starts it (gunicorn.conf.py), on another address."""
    return [sys.executable, "-m", "gunicorn", "-c", os.path.join(APP, "gunicorn.conf.py"), "--chdir", APP,
            "-b", bind, "app:app"]


class Server:
    def __init__(self, url, uploads):
        self.url = url
        self.uploads = uploads


@pytest.fixture(scope="session")
def server(tmp_path_factory):
    work = tmp_path_factory.mktemp("upload")
    env = dict(os.environ, YOROZU_REGISTRY=str(work / "registry"), YOROZU_UPLOAD_DIR=str(work / "uploads"),
               YOROZU_SYSTEM_REGISTRY=str(work / "no-system-registry"))
    subprocess.run([HOST, "register"], check=True, stdout=subprocess.DEVNULL, env=env)
    log_path = work / "gunicorn.log"
    with open(log_path, "wb") as log:
        proc = subprocess.Popen(
            gunicorn_command("127.0.0.1:0"),
            stdout=log, stderr=subprocess.STDOUT, env=env)
    try:
        url = None
        deadline = time.monotonic() + 30
        while not url and time.monotonic() < deadline and proc.poll() is None:
            m = re.search(r"Listening at: (http://127\.0\.0\.1:\d+)", log_path.read_text())
            url = m and m.group(1)
            time.sleep(0.05)
        assert url, log_path.read_text()
        # The workers answer once they have imported the application.
        while time.monotonic() < deadline:
            if subprocess.run(["curl", "-sf", "-o", "/dev/null", url + "/"]).returncode == 0:
                break
            time.sleep(0.1)
        yield Server(url, work / "uploads")
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
