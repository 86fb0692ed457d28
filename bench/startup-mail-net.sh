#!/usr/bin/env bash
# Start-up, mail, socket and detection rows beside their peers, as whole processes, in
# one run (the same way as bench/run.sh):
#
#   bench/startup-mail-net.sh BUILD [BASELINE_BUILD]
#
# BUILD (and BASELINE_BUILD, an older build to compare with) are build folders holding
# out/yorozu and out/yzsendm. Environment: CORPUS (default /work/corpus, made with
# /work/shared/bench/japanese-corpus.sh when it lacks ja.sjis), RUNS (default 7), TMPDIR.
#
# Rows (peer in brackets): start-up of `Version` and `yzsendm --help` [`CodePage` of the
# same build]; SendMailEx of 200 mails until yzsendm has sent them all to a local SMTP
# sink [none: mails/s]; detection of 83 MB by KconvFile and Kconv [uchardet]; ReadMail
# of 1000 small mails, attachments saved [munpack]; socket Read of 100 MB into a file
# [nc]; RcvMail of 1000 messages from a private Dovecot [curl]. Every command of a row
# runs once per round, rounds interleaved; the median wall time and the median peak
# resident size (/usr/bin/time %M) are shown; ratio = peer's time / ours. Outputs are
# compared once, before the timing.
set -euo pipefail
build=$(cd "${1:?usage: bench/startup-mail-net.sh BUILD [BASELINE_BUILD]}" && pwd)
base=${2:+$(cd "$2" && pwd)}
corpus=${CORPUS:-/work/corpus}
runs=${RUNS:-7}
src=$(cd "$(dirname "$0")/.." && pwd)
py=/usr/bin/python3
export LC_ALL=C
for t in uchardet munpack nc curl /usr/sbin/dovecot /usr/bin/time; do
  command -v "$t" > /dev/null || { echo "$t missing (scripts/deps.txt [test])" >&2; exit 1; }
done
[ -f "$corpus/ja.sjis" ] || bash /work/shared/bench/japanese-corpus.sh "$corpus"

work=$(mktemp -d "${TMPDIR:-/tmp}/yz-bench2-XXXXXX")
chmod 755 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do { kill "$p" && wait "$p"; } 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
tags=(new); [ -n "$base" ] && tags+=(base)
dir_of() { [ "$1" = new ] && echo "$build" || echo "$base"; }
for tag in "${tags[@]}"; do
  YOROZU_REGISTRY=$work/registry.$tag "$(dir_of "$tag")/out/yorozu" register > /dev/null
done
free_port() { "$py" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# --- servers and inputs ---------------------------------------------------------------
# The SMTP sink (bench/mail/sink.py).
exec 3< <("$py" "$src/bench/mail/sink.py")
pids+=($!)
read -r smtp_port <&3
# The socket row's sender: 100 MB to each connection.
head -c 100000000 /dev/urandom > "$work/sock.bin"
sock_port=$(free_port)
"$py" -c '
import socket, sys
data = open(sys.argv[1], "rb")
ls = socket.socket(); ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(("127.0.0.1", int(sys.argv[2]))); ls.listen(8)
while True:
    c, _ = ls.accept()
    data.seek(0)
    try:
        c.sendfile(data)
    except OSError:
        pass
    c.close()
' "$work/sock.bin" "$sock_port" &
pids+=($!)
# 1000 small mails (bench/mail/peers.py).
"$py" "$src/bench/mail/peers.py" make-small "$work/small" 1000
# Dovecot with 1000 messages (2 KB to 100 KB), as bench/mail/run.sh sets it up.
dc=$work/dovecot
. "$(dirname "${BASH_SOURCE[0]}")/mail/dovecot.sh"
dovecot_mailbox "$dc" 1000 "$py"
chmod 755 "$dc"
pop_port=$(free_port)
dovecot_conf "$dc" "$pop_port"
/usr/sbin/dovecot -F -c "$dc/dovecot.conf" &
pids+=($!)
for port in "$pop_port" "$sock_port"; do
  for _ in $(seq 100); do (exec 9<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null && break; sleep 0.05; done
done
cat "$corpus/ja.sjis" "$corpus/ja.eucjp" > /dev/null  # into the page cache

# --- rows -----------------------------------------------------------------------------
# Each command is a bash text; @B@ is the build folder, @T@ the tag (new, base, peer),
# so that each side writes into its own folder of $work.
declare -A cmds
order=()
rows=()
row() { rows+=("$1|$2|$3"); }
ours() {
  local tag
  for tag in "${tags[@]}"; do
    local c=${2//@B@/$(dir_of "$tag")}
    cmds[$1.$tag]="export YOROZU_REGISTRY=$work/registry.$tag; ${c//@T@/$tag}"
    order+=("$1.$tag")
  done
}
peer() {  # KEY CMD (@T@ is peer; @B@ the new build, for a reference of ours)
  local c=${2//@B@/$build}
  cmds[$1.peer]="export YOROZU_REGISTRY=$work/registry.new; ${c//@T@/peer}"
  order+=("$1.peer")
}
W=$work C=$corpus Y='@B@/out/yorozu call'
fresh() { echo "rm -rf $W/o.$1.@T@; mkdir -p $W/o.$1.@T@;"; }

row version "Start-up: yorozu call Yorozu Version" "CodePage (same build)"
ours version "$Y Yorozu Version > $W/out.version.@T@"
peer version "$Y Yorozu CodePage > /dev/null"
row sendmhelp "Start-up: yzsendm --help" "CodePage (same build)"
ours sendmhelp "@B@/out/yzsendm --help > $W/out.sendmhelp.@T@"
peer sendmhelp "$Y Yorozu CodePage > /dev/null"

# 200 SendMailEx in one process; timed until the spool folder is empty (each yzsendm
# removes its file once the sink took the mail), at most 120 s.
sendex=()
for i in $(seq 200); do
  [ "$i" = 1 ] || sendex+=(+)
  sendex+=(SendMailEx "''" "'127.0.0.1:$smtp_port tls=none'" you@example.test me@example.test "'bench $i'" "'body $i'" "''")
done
row sendmailex "SendMailEx + yzsendm, 200 mails to a local sink (mails/s in output)" "-"
ours sendmailex "export YOROZU_SPOOL=$W/spool.@T@; mkdir -p \$YOROZU_SPOOL; $Y Yorozu ${sendex[*]} > $W/out.sendmailex.@T@;
  for _ in \$(seq 24000); do [ -z \"\$(ls -A \$YOROZU_SPOOL)\" ] && break; sleep 0.005; done; [ -z \"\$(ls -A \$YOROZU_SPOOL)\" ]"

row detectF "Detection: KconvFile ja.sjis (83 MB) /dev/null 0" "uchardet"
ours detectF "$Y Yorozu KconvFile $C/ja.sjis /dev/null i:0 > $W/out.detectF.@T@"
peer detectF "uchardet $C/ja.sjis > $W/out.detectF.@T@"
row detectK "Detection: Kconv @ja.sjis 0" "uchardet"
ours detectK "$Y Yorozu Kconv @$C/ja.sjis i:0 > $W/out.detectK.@T@"
peer detectK "uchardet $C/ja.sjis > $W/out.detectK.@T@"
row detectE "Detection: KconvFile ja.eucjp (83 MB) /dev/null 0" "uchardet"
ours detectE "$Y Yorozu KconvFile $C/ja.eucjp /dev/null i:0 > $W/out.detectE.@T@"
peer detectE "uchardet $C/ja.eucjp > $W/out.detectE.@T@"

small=("$W"/small/*.eml)
readmail=()
for m in "${small[@]}"; do
  [ ${#readmail[@]} = 0 ] || readmail+=(+)
  readmail+=(ReadMail "$m" "''" "$W/o.readmail.@T@")
done
row readmail "ReadMail of 1000 small mails, attachments saved (one process)" "munpack"
ours readmail "$(fresh readmail) $Y Yorozu ${readmail[*]} > /dev/null"
peer readmail "$(fresh readmail) munpack -q -C $W/o.readmail.@T@ ${small[*]} > /dev/null 2>&1"

row socket "Socket Read (16: all) of 100 MB into a file" "nc -d"
ours socket "@B@/out/yorozu call -o $W/out.socket.@T@ Yorozu.Socket Connect 127.0.0.1 i:$sock_port i:60 + Read2 i:17"
peer socket "nc -d 127.0.0.1 $sock_port > $W/out.socket.@T@"

pop="'127.0.0.1:$pop_port tls=none' bench benchpw new $W/o.rcvmail.@T@"
row rcvmail "RcvMail of 1000 messages (4 calls of at most 255), Dovecot" "curl pop3"
ours rcvmail "$(fresh rcvmail) $Y Yorozu RcvMail $pop + RcvMail $pop + RcvMail $pop + RcvMail $pop > /dev/null"
peer rcvmail "$(fresh rcvmail) curl -s 'pop3://bench:benchpw@127.0.0.1:$pop_port/[1-1000]' -o '$W/o.rcvmail.@T@/#1.eml'"

# --- measurement ----------------------------------------------------------------------
run_once() {  # NAME: appends "us kb" to $work/t.NAME
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -o "$work/m.$1" -f %M bash -c "${cmds[$1]}" > /dev/null 2> "$work/e.$1" ||
    { echo "$1 failed: $(tail -3 "$work/e.$1")" >&2; exit 1; }
  t1=$(date +%s%N)
  echo "$(( (t1 - t0) / 1000 )) $(tail -1 "$work/m.$1")" >> "$work/t.$1"
}
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
ms_of() { awk '{print $1 / 1000}' "$work/t.$1" | median; }
mb_of() { awk '{printf "%.1f\n", $2 / 1024}' "$work/t.$1" | median; }

# Outputs compared once.
for n in "${order[@]}"; do run_once "$n"; done
declare -A check
sjis=$(cat "$W/out.detectF.new") euc=$(cat "$W/out.detectE.new")
check[version]="$(cat "$W/out.version.new")"
check[sendmhelp]="$(head -1 "$W/out.sendmhelp.new" | cut -c1-40)…"
check[sendmailex]="spool emptied: every mail taken by the sink"
check[detectF]="ours: $sjis (1 = SJIS), uchardet: $(cat "$W/out.detectF.peer")"
check[detectK]="ours: $(cat "$W/out.detectK.new"), uchardet: $(cat "$W/out.detectK.peer")"
check[detectE]="ours: $euc (2 = EUC-JP), uchardet: $(cat "$W/out.detectE.peer")"
files_same() {  # DIR_OURS DIR_PEER GLOB: the files of GLOB in both, byte for byte
  local n=0 f
  for f in "$1"/$3; do
    cmp -s "$f" "$2/$(basename "$f")" || { echo "DIFFERS: $(basename "$f")"; return; }
    n=$((n + 1))
  done
  [ "$n" = "$(ls "$2"/$3 | wc -l)" ] && echo "same ($n files)" || echo "DIFFERS: $n vs $(ls "$2"/$3 | wc -l) files"
}
check[readmail]="attachments: $(files_same "$W/o.readmail.new" "$W/o.readmail.peer" '*.bin')"
if cmp -s "$W/out.socket.new" "$W/out.socket.peer" && cmp -s "$W/out.socket.new" "$W/sock.bin"; then
  check[socket]="same (100 MB)"
else
  check[socket]="DIFFERS: $(stat -c %s "$W/out.socket.new") vs $(stat -c %s "$W/out.socket.peer") bytes"
fi
# RcvMail names files after the server's UIDL, curl after the message number: compared
# as the sorted lists of their checksums.
sums() { (cd "$1" && cat -- * | wc -c; for f in *; do md5sum < "$f"; done | sort | md5sum); }
rcv_files=$(ls "$W/o.rcvmail.new" | wc -l)
if [ "$(sums "$W/o.rcvmail.new")" = "$(sums "$W/o.rcvmail.peer")" ]; then check[rcvmail]="same ($rcv_files messages)"
else check[rcvmail]="DIFFERS ($rcv_files messages vs $(ls "$W/o.rcvmail.peer" | wc -l))"; fi
for tag in "${tags[@]}"; do
  [ -f "$W/out.version.$tag" ] && [ "$tag" != new ] && ! cmp -s "$W/out.version.$tag" "$W/out.version.new" &&
    check[version]+=" (before: $(cat "$W/out.version.$tag"))"
done
rm -f "$work"/t.*

for r in "${rows[@]}"; do
  key=${r%%|*}
  for ((i = 0; i < runs; i++)); do
    for n in "${order[@]}"; do [[ $n == "$key".* ]] && run_once "$n"; done
  done
done

ratio() { awk -v p="$1" -v o="$2" 'BEGIN { if (p != "" && o > 0) printf "%.2f", p / o; else print "-" }'; }
sec() { awk -v v="$1" 'BEGIN { printf "%.4f", v / 1000 }'; }
echo "Medians of $runs interleaved runs, whole processes: wall time in seconds, peak memory"
echo "in MiB; ratio = peer time / ours (above 1: ours is faster). $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)."
echo
if [ -n "$base" ]; then
  echo "| work | before | after | peer | peer time | ratio before | ratio after | MiB before / after / peer | output |"
  echo "|---|---|---|---|---|---|---|---|---|"
else
  echo "| work | ours | peer | peer time | ratio | MiB ours / peer | output |"
  echo "|---|---|---|---|---|---|---|"
fi
for r in "${rows[@]}"; do
  IFS='|' read -r key label peername <<< "$r"
  n=$(ms_of "$key.new")
  p=; pm=-
  [ -f "$work/t.$key.peer" ] && p=$(ms_of "$key.peer") pm=$(mb_of "$key.peer")
  note=${check[$key]:-}
  if [ "$key" = sendmailex ]; then
    note+="; $(awk -v ms="$n" 'BEGIN { printf "%.0f", 200 / (ms / 1000) }') mails/s after"
    [ -n "$base" ] && note+=", $(awk -v ms="$(ms_of "$key.base")" 'BEGIN { printf "%.0f", 200 / (ms / 1000) }') before"
  fi
  pt=-; [ -n "$p" ] && pt=$(sec "$p")
  if [ -n "$base" ]; then
    b=$(ms_of "$key.base")
    echo "| $label | $(sec "$b") | $(sec "$n") | $peername | $pt | $(ratio "$p" "$b") | $(ratio "$p" "$n") | $(mb_of "$key.base") / $(mb_of "$key.new") / $pm | $note |"
  else
    echo "| $label | $(sec "$n") | $peername | $pt | $(ratio "$p" "$n") | $(mb_of "$key.new") / $pm | $note |"
  fi
done
