#!/bin/bash
# Installs what is missing, builds (warnings are errors), and runs every test; then builds
# again with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer and runs the
# unit tests; then builds the fuzz targets with clang (warnings are errors there too) and
# runs each for a few seconds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
jobs=${YOROZU_JOBS:-$(nproc)}
BUILD_DIR=$top/build bash "$top/scripts/build.sh" -DYOROZU_WERROR=ON
ctest --test-dir "$top/build" --output-on-failure -j "$jobs"
BUILD_DIR=$top/build-sanitize bash "$top/scripts/build.sh" -DYOROZU_SANITIZE=ON -DYOROZU_BENCH=OFF
ctest --test-dir "$top/build-sanitize" --output-on-failure -j "$jobs" -L unit
CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -G Ninja -DYOROZU_FUZZ=ON \
  -DYOROZU_BENCH=OFF -DYOROZU_WERROR=ON >/dev/null
cmake --build "$top/build-fuzz" --target yorozu_fuzzers
ctest --test-dir "$top/build-fuzz" --output-on-failure -j "$jobs" -L fuzz
