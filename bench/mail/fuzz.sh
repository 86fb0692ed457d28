#!/bin/bash
# Builds the fuzz target of the mail library's MIME decoding with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs it for SECONDS seconds, seeded
# with the test mail of the Debian packages when they are installed.
#   bench/mail/fuzz.sh [SECONDS]
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
tmp=$(mktemp -d /tmp/yzmime-fuzz-XXXXXX)
trap 'rm -rf "$tmp" /tmp/yz-mime-fuzz-*' EXIT
lib=(mime decode_charset header_text attach_name html_text new_file mail_list base64_stream)
kconv=(detect convert direct unicode buffer)
platform=$(ls "$src"/platform/*.cc | grep -v _test.cc)
srcs=()
for f in "${lib[@]}"; do srcs+=("$src/libs/yzsmtp/$f.cc"); done
for f in "${kconv[@]}"; do srcs+=("$src/kconv/$f.cc"); done
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I"$src" $(pkg-config --cflags gmime-3.0) \
  "$src/libs/yzsmtp/mime_fuzz.cc" "${srcs[@]}" $platform -o "$tmp/mime_fuzz" \
  $(pkg-config --libs gmime-3.0) -ldl -lpthread
mkdir "$tmp/corpus"
for d in /usr/lib/python3.11/test/test_email/data /usr/share/gocode/src/github.com/jhillyerd/enmime/testdata; do
  [ -d "$d" ] || continue
  find "$d" -type f \( -name 'msg_*.txt' -o -name '*.raw' \) -size -64k | while read -r f; do
    { printf '\0'; cat "$f"; } > "$tmp/corpus/$(basename "$f")"
  done
done
"$tmp/mime_fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 "$tmp/corpus"
