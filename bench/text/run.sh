#!/bin/bash
# Times the MD5 method and the Base64 file modes 6 and 7 against md5sum, openssl dgst
# -md5 and coreutils base64, side by side in one run: every round runs each tool once,
# as a whole process (ours through the yorozu host, whose start, loading the component
# and creating the object, costs a few ms beyond any program's: 2.5 ms measured on an
# idle machine), wall time. Prints the medians of RUNS rounds, MB/s of the 100 MB
# file, and the ratio peer time / our time (above 1: ours is faster). The outputs are checked against each other.
#   bench/text/run.sh CORPUS_DIR [BUILD_DIR] [RUNS]
# CORPUS_DIR holds app.log (100 MB; see the shared corpus script); without it, 100 MB
# of random bytes are made in the work folder.
set -euo pipefail
corpus=${1:?usage: run.sh CORPUS_DIR [BUILD_DIR] [RUNS]}
build=${2:-$(dirname "$0")/../../build}
runs=${3:-5}
out=$(cd "$build/out" && pwd)
[ -x "$out/yorozu" ] && [ -f "$out/libyorozu.so" ] && [ -f "$out/libyzsmtp.so" ] ||
  { echo "no $out/yorozu, libyorozu.so or libyzsmtp.so: build first" >&2; exit 1; }
export LC_ALL=C
tmp=$(mktemp -d /tmp/yztext-bench-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export YOROZU_REGISTRY=$tmp/registry
"$out/yorozu" register "$out/libyorozu.so" > /dev/null
yz() { "$out/yorozu" call Yorozu "$@"; }

data=$corpus/app.log
if [ ! -f "$data" ]; then
  data=$tmp/data
  head -c 100000000 /dev/urandom > "$data"
fi
bytes=$(stat -c %s "$data")
cat "$data" > /dev/null  # in the page cache for every tool alike

# Encoded inputs for the decoders: ours (68 characters, CR LF) and theirs (76, LF).
yz Base64 "$data"$'\t'"$tmp/ours.b64" i:6 > /dev/null
base64 "$data" > "$tmp/theirs.b64"

declare -A times
timed() {  # NAME COMMAND...: appends the wall seconds of one run to times[NAME]
  local name=$1 t0 t1
  shift
  t0=$(date +%s.%N)
  "$@" > "$tmp/stdout.$name"
  t1=$(date +%s.%N)
  times[$name]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}') "
}
# Runs a group of commands in an order that rotates with the round, so that no tool
# always goes first; dirty pages of earlier writes are flushed first, outside the timing.
group() {  # ROUND COMMAND-NAME...
  local round=$1 k n
  shift
  n=$#
  local names=("$@")
  sync
  for ((k = 0; k < n; k++)); do "${names[(k + round) % n]}"; done
}
md5_ours() { timed md5_ours yz MD5 "$data" i:1; }
md5_md5sum() { timed md5_md5sum md5sum "$data"; }
md5_openssl() { timed md5_openssl openssl dgst -md5 "$data"; }
enc_ours() { timed enc_ours yz Base64 "$data"$'\t'"$tmp/enc.ours" i:6; }
enc_coreutils() { timed enc_coreutils sh -c 'base64 "$1" > "$2"' - "$data" "$tmp/enc.theirs"; }
dec_ours() { timed dec_ours yz Base64 "$tmp/ours.b64"$'\t'"$tmp/dec.ours" i:7; }
dec_ours76() { timed dec_ours76 yz Base64 "$tmp/theirs.b64"$'\t'"$tmp/dec.ours76" i:7; }
dec_coreutils() { timed dec_coreutils sh -c 'base64 -d "$1" > "$2"' - "$tmp/theirs.b64" "$tmp/dec.theirs"; }
for ((i = 0; i < runs; i++)); do
  group "$i" md5_ours md5_md5sum md5_openssl
  group "$i" enc_ours enc_coreutils
  group "$i" dec_ours dec_ours76 dec_coreutils
done

# The results agree.
digest=$(cut -c1-32 "$tmp/stdout.md5_ours")
[ "$digest" = "$(cut -d' ' -f1 "$tmp/stdout.md5_md5sum")" ] || { echo "MD5 differs from md5sum" >&2; exit 1; }
[ "$(tr -d '\r' < "$tmp/enc.ours" | base64 -d | md5sum | cut -c1-32)" = "$digest" ] ||
  { echo "mode 6 output does not decode to the input" >&2; exit 1; }
for f in dec.ours dec.ours76 dec.theirs; do
  cmp -s "$data" "$tmp/$f" || { echo "$f differs from the input" >&2; exit 1; }
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
med() { echo "${times[$1]}" | median; }
mbs() { awk -v b="$bytes" -v s="$1" 'BEGIN {printf "%.0f", b / 1e6 / s}'; }
row() {  # LABEL OURS PEER PEERNAME
  local o p
  o=$(med "$2")
  p=$(med "$3")
  printf '%-34s %9s %9s %9s %9s %7s\n' "$1" "$(mbs "$o")" "$(mbs "$p")" "$o" "$p" \
    "$(awk -v a="$o" -v b="$p" 'BEGIN {printf "%.2f", b / a}')"
}
echo "$(basename "$data"): $bytes bytes, $runs rounds, medians (MB/s of the $bytes-byte file)"
printf '%-34s %9s %9s %9s %9s %7s\n' "work (ours vs peer)" "ours MB/s" "peer MB/s" "ours s" "peer s" "ratio"
row "MD5 file vs md5sum" md5_ours md5_md5sum
row "MD5 file vs openssl dgst -md5" md5_ours md5_openssl
row "Base64 mode 6 vs base64" enc_ours enc_coreutils
row "Base64 mode 7 vs base64 -d" dec_ours dec_coreutils
row "Base64 mode 7 (76-col input) vs -d" dec_ours76 dec_coreutils
