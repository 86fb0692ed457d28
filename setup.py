"""Builds the wheel of the Python module yorozu with the project's CMake build.

The wheel holds what `cmake --install` puts under a prefix: the package goes into the
environment's site-packages, the rest (the component and its libraries with their
registry in lib/yorozu, the host in bin, the man pages) under the environment's prefix
as the wheel's data. The extension finds the component at ../../../yorozu from itself,
which is PREFIX/lib/yorozu both in a venv (PREFIX/lib/python3.11/site-packages) and
after `cmake --install` (PREFIX/lib/python3.11/dist-packages).
"""

import glob
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

TOP = os.path.dirname(os.path.abspath(__file__))


def version():
    with open(os.path.join(TOP, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(Yorozu VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    """Configures, builds and installs the project into a stage, then takes the
    extension from the stage's package folder and everything else as data."""

    def build_extension(self, ext):
        temp = os.path.abspath(self.build_temp)
        build, stage = os.path.join(temp, "cmake"), os.path.join(temp, "stage")
        shutil.rmtree(stage, ignore_errors=True)
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(["cmake", "-S", TOP, "-B", build, *generator, "-DCMAKE_BUILD_TYPE=Release",
                        "-DYOROZU_TESTS=OFF", "-DYOROZU_BENCH=OFF", f"-DPython3_EXECUTABLE={sys.executable}"],
                       check=True)
        subprocess.run(["cmake", "--build", build], check=True)
        subprocess.run(["cmake", "--install", build, "--prefix", stage], check=True, stdout=subprocess.DEVNULL)
        built = glob.glob(os.path.join(stage, "lib", "python*", "dist-packages", "yorozu", "_yorozu*.so"))
        if len(built) != 1:
            raise RuntimeError(f"the CMake install gave no single extension: {built}")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(built[0], target)
        package = os.path.dirname(os.path.dirname(built[0]))
        data = {}
        for root, dirs, files in os.walk(stage):
            if root == package:
                dirs.clear()  # the package itself goes into site-packages
                continue
            for name in files:
                path = os.path.join(root, name)
                if not os.path.islink(path):  # a wheel holds no links (sbin/yzsendm)
                    data.setdefault(os.path.relpath(root, stage), []).append(path)
        self.distribution.data_files = sorted(data.items())


os.makedirs(os.path.join(TOP, "build", "pip"), exist_ok=True)
setup(
    version=version(),
    packages=["yorozu"],
    package_dir={"yorozu": "bindings/python/yorozu"},
    ext_modules=[Extension("yorozu._yorozu", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Out of the way of the CMake build's own build/ folder and of the sources.
    options={"build": {"build_base": "build/pip"}, "egg_info": {"egg_base": "build/pip"}},
)
