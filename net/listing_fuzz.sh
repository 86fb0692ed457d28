#!/bin/sh
# Builds the fuzz target of the listing-line rules, the name pattern and the server text
# with clang (libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) and runs it
# for a bounded time.
# Usage: net/listing_fuzz.sh [SECONDS] [WORKDIR]   (defaults: 60, /tmp/yznet-listing-fuzz)
set -eu
secs=${1:-60}
work=${2:-/tmp/yznet-listing-fuzz}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
mkdir -p "$work/corpus"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$here/listing.cc" "$here/listing_fuzz.cc" -o "$work/listing_fuzz"
printf '\006*.txt-rw-r--r--    1 0  0   13 Dec 23 18:56 hello.txt' > "$work/corpus/seed0"
printf '\004a*c12-23-26  06:57PM       <DIR>          sub' > "$work/corpus/seed1"
printf '\001t proxy:2121:30 pu/pp SITE tls=1 cacert=/c' > "$work/corpus/seed2"
"$work/listing_fuzz" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  -print_final_stats=1 "$work/corpus"
