"""Fixtures of the module's tests: a registry of their own, with the component of the
build registered by the host, and a fresh main object."""

import os
import subprocess

import pytest

import yorozu

OUT = os.environ["YOROZU_OUT"]
HOST = os.path.join(OUT, "yorozu")


@pytest.fixture(scope="session", autouse=True)
def registry(tmp_path_factory):
    path = tmp_path_factory.mktemp("registry") / "registry"
    os.environ["YOROZU_REGISTRY"] = str(path)
    # No machine-wide registry answers for a class the test's own registry lacks.
    os.environ["YOROZU_SYSTEM_REGISTRY"] = str(path.parent / "no-system-registry")
    subprocess.run([HOST, "register"], check=True, stdout=subprocess.DEVNULL)
    return path


@pytest.fixture
def y():
    return yorozu.Dispatch("Yorozu")
