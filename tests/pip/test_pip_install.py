"""The module installed the Python way: `pip install --no-build-isolation .` of a copy of
the tree into a fresh venv, with Debian's setuptools and wheel and no network. The venv
then imports it and reaches the component with no setting at all; pip uninstall takes
everything away again."""

import os
import shutil
import subprocess
import sys

import pytest

SOURCE = os.environ["YOROZU_SOURCE"]


def make_venv(path):
    """A venv that sees Debian's setuptools and wheel; a skip where python3-venv is
    missing, a failure under CI."""
    r = subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(path)],
                       capture_output=True, text=True)
    if r.returncode != 0:
        if os.environ.get("CI") == "true":
            pytest.fail(f"no venv (python3-venv): {r.stderr}")
        pytest.skip("python3-venv is not installed")
    return path / "bin"


def copy_of_the_tree(to):
    """The sources without build trees, so the build writes nowhere but the copy."""
    def ignore(folder, names):
        if os.path.samefile(folder, SOURCE):
            return [n for n in names if n.startswith("build") or n in (".git", "out")]
        return [n for n in names if n == "__pycache__"]

    shutil.copytree(SOURCE, to, ignore=ignore, symlinks=True)
    return to


def test_pip_install_into_a_venv(tmp_path):
    bin_dir = make_venv(tmp_path / "venv")
    tree = copy_of_the_tree(tmp_path / "tree")
    env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL="4", PIP_NO_INDEX="1", PIP_NO_CACHE_DIR="1")
    r = subprocess.run([bin_dir / "pip", "install", "--no-build-isolation", str(tree)],
                       capture_output=True, text=True, env=env, timeout=540)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]

    # Nothing set: no registry, no PYTHONPATH, a home of its own.
    home = tmp_path / "home"
    home.mkdir()
    bare = {"HOME": str(home), "PATH": "/usr/bin:/bin"}
    script = ("import yorozu; y = yorozu.Dispatch('Yorozu'); "
              "print(yorozu.__file__); print(y.Kconv('漢字'.encode('utf-8'), 1, 5).hex())")
    r = subprocess.run([bin_dir / "python", "-c", script], capture_output=True, text=True, env=bare)
    assert r.returncode == 0, r.stderr
    where, converted = r.stdout.split()
    assert where == str(tmp_path / "venv/lib/python3.11/site-packages/yorozu/__init__.py")
    assert converted == "8abf8e9a"
    r = subprocess.run([bin_dir / "yorozu", "call", "Yorozu", "Version"], capture_output=True, text=True, env=bare)
    assert r.returncode == 0 and r.stdout.startswith("YOROZU.DLL = "), r.stderr

    r = subprocess.run([bin_dir / "pip", "uninstall", "-y", "yorozu"], capture_output=True, text=True, env=env)
    assert r.returncode == 0, r.stderr
    assert not (tmp_path / "venv/lib/yorozu").exists() and not (bin_dir / "yorozu").exists()
    assert not (tmp_path / "venv/lib/python3.11/site-packages/yorozu").exists()
