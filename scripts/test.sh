#!/bin/bash
# Installs what is missing, builds, and runs every test; then builds again with
# AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer and runs the unit tests.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
jobs=$(nproc)
BUILD_DIR=$top/build bash "$top/scripts/build.sh"
ctest --test-dir "$top/build" --output-on-failure -j "$jobs"
BUILD_DIR=$top/build-sanitize bash "$top/scripts/build.sh" -DYOROZU_SANITIZE=ON -DYOROZU_BENCH=OFF
ctest --test-dir "$top/build-sanitize" --output-on-failure -j "$jobs" -L unit
