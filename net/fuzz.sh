#!/bin/sh
# Builds the fuzz targets of the FTP client's parsers with clang (libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for a bounded time:
# the reply parser of the socket class (libs/yzsmtp/reply_fuzz.cc) and the listing
# rules, name pattern and server text of the FTP methods (net/listing_fuzz.cc).
# Usage: net/fuzz.sh [SECONDS] [WORKDIR]   (defaults: 60 each, /tmp/yznet-fuzz)
set -eu
secs=${1:-60}
work=${2:-/tmp/yznet-fuzz}
root=$(cd "$(dirname "$0")/.." && pwd)
run() {  # NAME SOURCE-DIR MAX-LEN SEED...
  name=$1 dir=$2 maxlen=$3
  shift 3
  mkdir -p "$work/$name"
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" "$root/$dir/$name.cc" "$root/$dir/${name}_fuzz.cc" -o "$work/${name}_fuzz"
  i=0
  for seed in "$@"; do
    printf "$seed" > "$work/$name/seed$i"
    i=$((i + 1))
  done
  "$work/${name}_fuzz" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len="$maxlen" \
    -print_final_stats=1 "$work/$name"
}
run reply libs/yzsmtp 65536 '220 ready\r\n' '211-Features:\r\n EPSV\r\n211 End\r\n' \
  '227 Entering Passive Mode (127,0,0,1,195,80).\r\n229 (|||6446|)\r\n'
run listing net 4096 '\006*.txt-rw-r--r--    1 0  0   13 Dec 23 18:56 hello.txt' \
  '\004a*c12-23-26  06:57PM       <DIR>          sub' '\001t proxy:2121:30 pu/pp SITE tls=1 cacert=/c'
