#!/bin/sh
# Builds the pattern library's fuzz target with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a bounded time.
# Usage: libs/yzregexp/fuzz.sh [SECONDS] [WORKDIR]   (defaults: 60, /tmp/yzregexp-fuzz)
set -eu
secs=${1:-60}
work=${2:-/tmp/yzregexp-fuzz}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
mkdir -p "$work/corpus"
srcs=$(ls "$here"/*.cc | grep -v -e '_test\.cc$' -e '_fuzz\.cc$')
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" $srcs "$here/regexp_fuzz.cc" $(pkg-config --cflags --libs libpcre2-8 libpcre2-32) \
  -o "$work/regexp_fuzz"
# A few seeds of each form; the first byte picks the function (0 m, 1 s, 2 tr, 3 split).
i=0
for seed in '\000/(a+)+b/i\000aaab' '\001s/(\\w+)/\\u$1-${1}/g\000ab cd' \
            '\002tr/a-z/A-Z/cds\000Hello' '\003/(,)|;/\000a,b;c' '\000m{\\x{8341}.}k\000\203A\223\372' \
            '\001s{x*}{$`}gk\000\223\372x' '\002tr/\202\201-\202\232/a-z/k\000\202\201' '\007//k\000\223\372a\203'; do
  printf "$seed" > "$work/corpus/seed$i"
  i=$((i + 1))
done
"$work/regexp_fuzz" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  -print_final_stats=1 "$work/corpus"
