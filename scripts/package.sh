#!/bin/bash
# Installs what is missing, builds, and makes the Debian package
# build/yorozu_VERSION_ARCH.deb (its dependencies found by dpkg-shlibdeps).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
bash "$top/scripts/install-deps.sh" build
BUILD_DIR=$build bash "$top/scripts/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/yorozu_*.deb
