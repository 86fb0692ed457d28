#!/bin/bash
# Installs what is missing, builds (warnings are errors), and runs every test; then builds
# the 64-bit Windows side (scripts/windows.sh: the libraries from the cache outside the
# tree when they are there, scripts/windows/cache.sh) and runs the shared script cases
# through JScript and VBScript under Wine (tests/script/run.py wine) and the Windows
# libraries against the loopback servers (scripts/windows/peers/peers.sh); then builds
# again with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer and runs the
# unit tests; then builds the fuzz targets with clang (warnings are errors there too) and
# runs each for a few seconds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
jobs=${YOROZU_JOBS:-$(nproc)}
BUILD_DIR=$top/build bash "$top/scripts/build.sh" -DYOROZU_WERROR=ON
ctest --test-dir "$top/build" --output-on-failure -j "$jobs"
# shellcheck source=windows/cache.sh
. "$top/scripts/windows/cache.sh"
win_cache_restore "$top/build-win64"
WIN_JOBS=${WIN_JOBS:-$jobs} bash "$top/scripts/windows.sh"
win_cache_save "$top/build-win64"
# The same table through the host and the module (their counts), then under Wine; 77 is
# a skip (no Wine), which run.py never answers under CI=true.
for client in host python; do
  /usr/bin/python3 "$top/tests/script/run.py" $client "$top/build/out" | tail -n 1
done
rc=0
/usr/bin/python3 "$top/tests/script/run.py" wine "$top/build-win64/out" || rc=$?
[ $rc -eq 0 ] || [ $rc -eq 77 ] || exit $rc
# The Windows libraries and the spool program against the real loopback servers.
bash "$top/scripts/windows/peers/peers.sh" | tail -n 1
BUILD_DIR=$top/build-sanitize bash "$top/scripts/build.sh" -DYOROZU_SANITIZE=ON -DYOROZU_BENCH=OFF
ctest --test-dir "$top/build-sanitize" --output-on-failure -j "$jobs" -L unit
CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -G Ninja -DYOROZU_FUZZ=ON \
  -DYOROZU_BENCH=OFF -DYOROZU_WERROR=ON >/dev/null
cmake --build "$top/build-fuzz" --target yorozu_fuzzers
ctest --test-dir "$top/build-fuzz" --output-on-failure -j "$jobs" -L fuzz
