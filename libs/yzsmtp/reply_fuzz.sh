#!/bin/sh
# Builds the fuzz target of the FTP reply parser with clang (libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs it for a bounded time.
# Usage: libs/yzsmtp/reply_fuzz.sh [SECONDS] [WORKDIR]   (defaults: 60, /tmp/yzsmtp-reply-fuzz)
set -eu
secs=${1:-60}
work=${2:-/tmp/yzsmtp-reply-fuzz}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
mkdir -p "$work/corpus"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$here/reply.cc" "$here/reply_fuzz.cc" -o "$work/reply_fuzz"
printf '220 ready\r\n' > "$work/corpus/seed0"
printf '211-Features:\r\n EPSV\r\n211 End\r\n' > "$work/corpus/seed1"
printf '227 Entering Passive Mode (127,0,0,1,195,80).\r\n229 (|||6446|)\r\n' > "$work/corpus/seed2"
"$work/reply_fuzz" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 "$work/corpus"
