#!/bin/bash
# Builds the ConvertCode fuzz target with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a bounded time.
#   bench/kconv/fuzz.sh [SECONDS] [BUILDDIR]     (default 120 s, build-fuzz/)
# Needs clang and libclang-rt-14-dev. The corpus of found inputs stays in
# BUILDDIR/kconv-fuzz-corpus; a crash leaves its input in BUILDDIR.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-120}
out=${2:-build-fuzz}
mkdir -p "$out/kconv-fuzz-corpus"
clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=undefined -I. \
  kconv/convert_fuzz.cc kconv/convert.cc kconv/detect.cc kconv/direct.cc kconv/unicode.cc \
  kconv/buffer.cc platform/codepage.cc platform/hugepages.cc platform/wintypes.cc \
  -o "$out/kconv_convert_fuzz"
# Seeds: a little of each code.
printf '\x00\x93\xfa\x96\x7b\xb1\xde\r\n' > "$out/kconv-fuzz-corpus/seed-sjis"
printf '\x00\xc6\xfc\x8e\xb1\x8f\xb0\xa1' > "$out/kconv-fuzz-corpus/seed-euc"
printf '\x00\x1b$BF|\x1b(I\xb1\x1b(J\x1b$(D' > "$out/kconv-fuzz-corpus/seed-jis"
printf '\x01\xe6\x97\xa5\xf0\x9f\x98\x80\xc0\xaf\xfe' > "$out/kconv-fuzz-corpus/seed-utf8"
printf '\x00\xff\xfe\x42\x30\x3d\xd8\x00\xde\x0a\x00' > "$out/kconv-fuzz-corpus/seed-utf16"
cd "$out"
./kconv_convert_fuzz -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 kconv-fuzz-corpus
