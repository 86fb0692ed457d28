#!/bin/bash
# Builds the fuzz target of the mail library's Base64 coder with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs it for SECONDS seconds.
#   bench/text/fuzz.sh [SECONDS]
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
tmp=$(mktemp -d /tmp/yztext-fuzz-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I"$src" \
  "$src/libs/yzsmtp/base64_fuzz.cc" "$src/libs/yzsmtp/base64.cc" -o "$tmp/base64_fuzz"
mkdir "$tmp/corpus"
"$tmp/base64_fuzz" -max_total_time="$seconds" -max_len=4096 "$tmp/corpus"
