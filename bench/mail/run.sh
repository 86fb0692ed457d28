#!/usr/bin/env bash
# Receiving mail, timed side by side in one run, interleaved, as whole processes with
# their outputs on one file system (the work directory):
#   ReadMail of a 50 MB mail with attachments and of 1000 small mails (one yorozu process
#   making every call) against Python's email parsing and saving the same;
#   RcvMail of 300 messages from a private Dovecot on 127.0.0.1 against Python's poplib
#   and curl (one process fetching every message over one connection).
# Prints the median of RUNS runs of each, MB/s and the ratios peer time / our time.
#
#   bench/mail/run.sh BUILD_DIR [WORK_DIR] [RUNS]
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [WORK_DIR] [RUNS]}
work=${2:-$(mktemp -d /tmp/yz-bench-mail-XXXXXX)}
runs=${3:-5}
src=$(cd "$(dirname "$0")/../.." && pwd)
host=$build/out/yorozu
py=/usr/bin/python3
peers="$src/bench/mail/peers.py"
[ -x "$host" ] || { echo "build $host first" >&2; exit 1; }
mkdir -p "$work"
work=$(cd "$work" && pwd)
export YOROZU_REGISTRY=$work/registry
"$host" register > /dev/null

[ -f "$work/big.eml" ] || "$py" "$peers" make-big "$work/big.eml"
[ -d "$work/small" ] || "$py" "$peers" make-small "$work/small" 1000
small=("$work"/small/*.eml)

# Dovecot with 300 messages (2 KB to 100 KB) on a free port, stopped on every path.
dc=$work/dovecot
pid=
stop() { [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; pid=; }
trap stop EXIT
. "$(dirname "${BASH_SOURCE[0]}")/dovecot.sh"
[ -d "$dc" ] || dovecot_mailbox "$dc" 300 "$py"
chmod 755 "$work" "$dc"
port=$("$py" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
dovecot_conf "$dc" "$port"
/usr/sbin/dovecot -F -c "$dc/dovecot.conf" & pid=$!
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.1; done

# The commands: each writes into a fresh folder.
out=$work/out
fresh() { rm -rf "$out"; mkdir -p "$out"; }
readmail_calls() { local first=1; for m in "$@"; do [ $first = 1 ] || printf '%s\n' +; first=0; printf '%s\n' ReadMail "$m" "" "$out"; done; }
mapfile -t small_calls < <(readmail_calls "${small[@]}")
ours_big() { fresh; "$host" call Yorozu CodePage i:65001 + ReadMail "$work/big.eml" "" "$out"; }
py_big() { fresh; "$py" "$peers" read "$out" "$work/big.eml"; }
ours_small() { fresh; "$host" call Yorozu "${small_calls[@]}"; }
py_small() { fresh; "$py" "$peers" read "$out" "${small[@]}"; }
# A call fetches at most 255 messages: the second "new" fetches the rest.
ours_pop() { fresh; "$host" call Yorozu RcvMail "127.0.0.1:$port tls=none" bench benchpw new "$out" + \
  RcvMail "127.0.0.1:$port tls=none" bench benchpw new "$out"; }
py_pop() { fresh; "$py" "$peers" pop 127.0.0.1 "$port" bench benchpw "$out"; }
curl_pop() { fresh; curl -s "pop3://bench:benchpw@127.0.0.1:$port/[1-300]" -o "$out/#1.eml"; }

# Same results first.
ours_pop > /dev/null; [ "$(ls "$out" | wc -l)" = 300 ] || { echo "RcvMail fetched $(ls "$out" | wc -l) of 300" >&2; exit 1; }
ours_big > /dev/null; [ "$(ls "$out" | wc -l)" = 5 ] || { echo "ReadMail saved $(ls "$out" | wc -l) of 5 files" >&2; exit 1; }

declare -A times
names=(ours_big py_big ours_small py_small ours_pop py_pop curl_pop)
for ((r = 0; r < runs; r++)); do
  for n in "${names[@]}"; do
    t0=$(date +%s%N); $n > /dev/null 2>&1; t1=$(date +%s%N)
    times[$n]+="$(( (t1 - t0) / 1000000 )) "
  done
done
median() { printf '%s\n' ${times[$1]} | sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }
mbs() { awk -v b="$1" -v ms="$2" 'BEGIN { if (ms > 0) printf "%.1f", b / 1048576 / (ms / 1000); else print "-" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
big_bytes=$(stat -c %s "$work/big.eml")
small_bytes=$(cat "${small[@]}" | wc -c)
pop_bytes=$(cat "$dc"/home/bench/Maildir/*/* | wc -c)
echo "medians of $runs runs, interleaved; wall time of whole processes (ms); ratio = peer / ours"
printf '%-34s %8s %8s %8s\n' row ms MB/s ratio
row() { printf '%-34s %8s %8s %8s\n' "$1" "$(median "$2")" "$(mbs "$3" "$(median "$2")")" "$4"; }
row "ReadMail 50 MB mail (ours)" ours_big "$big_bytes" ""
row "  Python email" py_big "$big_bytes" "$(ratio "$(median py_big)" "$(median ours_big)")"
row "ReadMail 1000 small mails (ours)" ours_small "$small_bytes" ""
row "  Python email" py_small "$small_bytes" "$(ratio "$(median py_small)" "$(median ours_small)")"
row "RcvMail 300 messages (ours)" ours_pop "$pop_bytes" ""
row "  Python poplib" py_pop "$pop_bytes" "$(ratio "$(median py_pop)" "$(median ours_pop)")"
row "  curl" curl_pop "$pop_bytes" "$(ratio "$(median curl_pop)" "$(median ours_pop)")"
