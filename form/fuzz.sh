#!/bin/sh
# Builds the fuzz target of the form methods (form/methods_fuzz.cc) with clang,
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, seeds a corpus with a few
# bodies, and runs it for a bounded time.
#
#   form/fuzz.sh [SECONDS [OUTDIR]]     (defaults: 120 seconds, build-fuzz/ in the tree)
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-120}
out=${2:-$src/build-fuzz}
mkdir -p "$out/corpus"

sources=$(ls "$src"/platform/*.cc "$src"/core/*.cc "$src"/kconv/*.cc "$src"/form/*.cc |
  grep -v -e '_test\.cc$' -e '_fuzz\.cc$')
clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" $sources "$src/form/methods_fuzz.cc" -ldl -lpthread -o "$out/form_methods_fuzz"

# Seeds: options byte, name length, name, body.
seed() { printf "$2" > "$out/corpus/$1"; }
part='--XYZ\r\nContent-Disposition: form-data; name="a"\r\n\r\n1\r\n--XYZ\r\nContent-Disposition: form-data; name="a"\r\n\r\n2\r\n--XYZ\r\nContent-Disposition: form-data; name="f"; filename="C:\\\\x\\\\p.txt"\r\nContent-Type: text/plain\r\n\r\nPDATA\r\n--XYZ--\r\n'
seed field "\000\001a$part"
seed file "\010\001f$part"
dirbody='--XYZ\r\nContent-Disposition: form-data; name="magic"\r\n\r\n000000001 000000004 000000171 000000004 \r\n--XYZ\r\nContent-Disposition: form-data; name="xfile001"; filename="C:\\\\x\\\\a.txt"\r\nContent-Type: text/plain\r\n\r\nAAAA\r\n--XYZ--\r\n'
seed star "\000\001*$dirbody"
seed record "\000\010xfile001$dirbody"

exec "$out/form_methods_fuzz" -max_total_time="$secs" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$out/corpus"
