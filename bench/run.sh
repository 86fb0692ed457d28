#!/usr/bin/env bash
# The component beside the established tools, as whole processes, in one run and one
# table:
#
#   bench/run.sh BUILD [BASELINE_BUILD]
#
# BUILD (and BASELINE_BUILD, an older build to compare with) are build folders holding
# out/yorozu, out/files_bench and out/yzsendm. Environment: CORPUS (default /work/corpus;
# built with the shared recipe /work/shared/bench/japanese-corpus.sh when it lacks
# ja.sjis), RUNS (default 7), TMPDIR (inputs and every output, ours and the peers', go
# there, so both sides write to the same file system), ROWS (row keys to run, separated
# by spaces, each may be a shell pattern: ROWS="detectF detectK", ROWS="fgrep*"; default
# every row; the keys are the first word of each `row` line below).
#
# Rows: start-up (`Version`, `yzsendm --help` beside `CodePage` of the same build),
# SendMailEx through yzsendm to a local SMTP sink (mails/s), FGrep, Sort, Form,
# detection, StrConv, Split, Replace, KconvFile in every direction, the Python module's
# cost of a call, ReadMail (munpack), the socket's Read (nc) and RcvMail from a private
# Dovecot (curl). The servers (SMTP sink, the socket's sender, Dovecot) listen on
# 127.0.0.1 only, are started only when a selected row needs them, and are stopped by
# their PIDs on exit.
#
# Every command of a row runs once per round, RUNS rounds of the row in turn; a time is
# the median wall time of the whole process (started through `bash -c`, the same for
# both sides), memory the median peak resident size (/usr/bin/time %M). ratio = the
# peer's time / ours (above 1: ours is faster). "in-process" is the method call alone,
# timed inside our driver, where there is one. Outputs are compared with the peers'
# once, before the timing, and the table says how they compare.
#
# Order: a row has n commands (ours, the baseline's when given, the peer's). Round r
# runs them in the (r mod n!)-th of their n! orders, counted in lexicographic order of
# (ours, baseline, peer): with two commands ours runs first in even rounds and the peer
# in odd ones; with three, each of the six orders once every six rounds. So no side
# always runs first, nor always right after the same command.
#
# Duration of every row, on 15 shared CPUs: about 8 minutes at RUNS=7 with a baseline,
# 6 without (3 at RUNS=3); the table's header gives the run's own.
set -euo pipefail
build=$(cd "${1:?usage: bench/run.sh BUILD [BASELINE_BUILD]}" && pwd)
base=${2:+$(cd "$2" && pwd)}
corpus=${CORPUS:-/work/corpus}
runs=${RUNS:-7}
read -ra rows_wanted <<< "${ROWS:-}"
here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3  # the servers' Python (aiosmtpd)
export LC_ALL=C
started=$(date +%s)

# sel KEY: the row KEY was asked for. want KEY...: any of them was.
sel() {
  [ ${#rows_wanted[@]} = 0 ] && return 0
  local w
  for w in "${rows_wanted[@]}"; do
    # shellcheck disable=SC2053  # a pattern on purpose
    [[ $1 == $w ]] && return 0
  done
  return 1
}
want() {
  local k
  for k; do sel "$k" && return 0; done
  return 1
}
need() {
  local t
  for t; do command -v "$t" > /dev/null || { echo "$t missing (scripts/deps.txt)" >&2; exit 1; }; done
}

for b in "$build" ${base:+"$base"}; do
  [ -x "$b/out/yorozu" ] || { echo "$b/out/yorozu missing: build first" >&2; exit 1; }
  if want sort sortP; then
    [ -x "$b/out/files_bench" ] || { echo "$b/out/files_bench missing: build first" >&2; exit 1; }
  fi
  if want sendmhelp sendmailex; then
    [ -x "$b/out/yzsendm" ] || { echo "$b/out/yzsendm missing: build first" >&2; exit 1; }
  fi
done
if [ ! -f "$corpus/ja.sjis" ]; then
  bash /work/shared/bench/japanese-corpus.sh "$corpus"
fi
need grep perl nkf iconv uconv sort python3 "$py" /usr/bin/time
want fgrepR fgrepCR && need rg
want detectU detectF detectK detectE && need uchardet
want readmail && need munpack
want socket && need nc
want rcvmail && need curl /usr/sbin/dovecot

work=$(mktemp -d "${TMPDIR:-/tmp}/yz-bench-XXXXXX")
chmod 755 "$work"  # Dovecot, run as root, serves the mailbox as an unprivileged user
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do { kill "$p" && wait "$p"; } 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
tags=(new); [ -n "$base" ] && tags+=(base)
dir_of() { if [ "$1" = new ]; then echo "$build"; else echo "$base"; fi; }
# One registry per build, so that each host loads its own library.
reg() { echo "$work/registry.$1"; }
for tag in "${tags[@]}"; do
  YOROZU_REGISTRY=$(reg "$tag") "$(dir_of "$tag")/out/yorozu" register > /dev/null
done
free_port() { "$py" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# --- inputs and servers ---------------------------------------------------------------
# 10 MB pieces cut at a line end, 1 000 000 random lines, a form body with an 80 MB file
# part in front of a field.
want splitS splitC replace && head -c 10000000 "$corpus/app.log" | sed '$d' > "$work/log10"
want narrow narrowU wide wideU kata hira && head -c 10000000 "$corpus/ja.utf8" | sed '$d' > "$work/ja10"
want sort sortP && awk 'BEGIN { srand(7); for (i = 0; i < 1000000; i++) { n = 8 + int(rand() * 32); s = "";
     for (j = 0; j < n; j++) s = s sprintf("%c", 33 + int(rand() * 94)); print s } }' > "$work/lines"
if want form; then
  {
    printf -- '--XyZbOuNdArY\r\nContent-Disposition: form-data; name="upload"; filename="a.bin"\r\n'
    printf 'Content-Type: application/octet-stream\r\n\r\n'
    head -c 80000000 "$corpus/ja.sjis"
    printf '\r\n--XyZbOuNdArY\r\nContent-Disposition: form-data; name="note"\r\n\r\nfound it\r\n--XyZbOuNdArY--\r\n'
  } > "$work/body"
fi
smtp_port=0 sock_port=0 pop_port=0
if want sendmailex; then  # the SMTP sink (bench/mail/sink.py), which counts and drops
  exec 3< <("$py" "$here/mail/sink.py")
  pids+=($!)
  read -r smtp_port <&3
fi
if want socket; then  # the socket row's sender: 100 MB to each connection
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
fi
# 1000 small mails (bench/mail/peers.py).
want readmail && "$py" "$here/mail/peers.py" make-small "$work/small" 1000
if want rcvmail; then  # Dovecot with 1000 messages (2 KB to 100 KB)
  dc=$work/dovecot
  . "$here/mail/dovecot.sh"
  dovecot_mailbox "$dc" 1000 "$py"
  chmod 755 "$dc"
  pop_port=$(free_port)
  dovecot_conf "$dc" "$pop_port"
  /usr/sbin/dovecot -F -c "$dc/dovecot.conf" &
  pids+=($!)
fi
for port in "$pop_port" "$sock_port"; do
  [ "$port" = 0 ] && continue
  for _ in $(seq 100); do (exec 9<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null && break; sleep 0.05; done
done
cat "$corpus"/* "$work"/* > /dev/null 2>&1 || true  # into the page cache

# --- rows -----------------------------------------------------------------------------
# Rows: KEY|work|peer label. Each KEY has the commands KEY.new, KEY.base (when a baseline
# is given) and KEY.peer (when it has a peer), listed in members[KEY]. A command is a
# bash text: @B@ is the build folder; @T@, where used, the tag (new, base, peer), so
# that each side writes into files of its own. Ours run with the registry of their
# build, the peer with the new build's.
declare -A cmds members
rows=()
row() { rows+=("$1|$2|$3"); }
ours() {  # KEY COMMAND
  local tag c
  for tag in "${tags[@]}"; do
    c=${2//@B@/$(dir_of "$tag")}
    if [[ $2 == *@T@* ]]; then
      c=${c//@T@/$tag}
    elif [ "$tag" = base ]; then
      # The older build writes its outputs beside ours, with .base added to their names.
      c=${c//out.$1/out.$1.base}
    fi
    cmds[$1.$tag]="export YOROZU_REGISTRY=$(reg "$tag"); $c"
    members[$1]+="${members[$1]:+ }$1.$tag"
  done
}
peer() {  # KEY COMMAND (@B@ is the new build, for a reference of ours)
  local c=${2//@B@/$build}
  cmds[$1.peer]="export YOROZU_REGISTRY=$(reg new); ${c//@T@/peer}"
  members[$1]+="${members[$1]:+ }$1.peer"
}

C=$corpus W=$work
Y='@B@/out/yorozu call'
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

row fgrep "FGrep literal ERROR, 100 MB log, through yorozu" "grep -P"
ours fgrep "$Y Yorozu FGrep $C/app.sjis.log /ERROR/ i:2147483647 > $W/out.fgrep"
peer fgrep "grep -a -P ERROR $C/app.sjis.log > $W/out.fgrep.peer"
row fgrepE "FGrep literal ERROR (same)" "grep -E"
ours fgrepE "$Y Yorozu FGrep $C/app.sjis.log /ERROR/ i:2147483647 > $W/out.fgrepE"
peer fgrepE "grep -a -E ERROR $C/app.sjis.log > $W/out.fgrepE.peer"
row fgrepPl "FGrep literal ERROR (same)" "perl -ne"
ours fgrepPl "$Y Yorozu FGrep $C/app.sjis.log /ERROR/ i:2147483647 > $W/out.fgrepPl"
peer fgrepPl "perl -ne 'print if /ERROR/' $C/app.sjis.log > $W/out.fgrepPl.peer"
row fgrepR "FGrep literal ERROR (same)" "ripgrep"
ours fgrepR "$Y Yorozu FGrep $C/app.sjis.log /ERROR/ i:2147483647 > $W/out.fgrepR"
peer fgrepR "rg -a -N ERROR $C/app.sjis.log > $W/out.fgrepR.peer"
row fgrepF "FGrep literal ERROR (same)" "grep -F"
ours fgrepF "$Y Yorozu FGrep $C/app.sjis.log /ERROR/ i:2147483647 > $W/out.fgrepF"
peer fgrepF "grep -a -F ERROR $C/app.sjis.log > $W/out.fgrepF.peer"
# A pattern of classes and counts (5xx replies that took a second or more).
cls=' 5[0-9][0-9] [0-9]+ [0-9]{4}ms'
row fgrepC "FGrep class pattern /$cls/, 100 MB log" "grep -E"
ours fgrepC "$Y Yorozu FGrep $C/app.sjis.log '/$cls/' i:2147483647 > $W/out.fgrepC"
peer fgrepC "grep -a -E '$cls' $C/app.sjis.log > $W/out.fgrepC.peer"
row fgrepCR "FGrep class pattern (same)" "ripgrep"
ours fgrepCR "$Y Yorozu FGrep $C/app.sjis.log '/$cls/' i:2147483647 > $W/out.fgrepCR"
peer fgrepCR "rg -a -N '$cls' $C/app.sjis.log > $W/out.fgrepCR.peer"
row sort "Sort of 1 000 000 strings, driver (files_bench)" "LC_ALL=C sort --parallel=1"
ours sort "@B@/out/files_bench sort $W/lines > $W/out.sort"
peer sort "sort --parallel=1 $W/lines > $W/out.sort.peer"
row sortP "Sort of 1 000 000 strings (same)" "LC_ALL=C sort"
ours sortP "@B@/out/files_bench sort $W/lines > $W/out.sortP"
peer sortP "sort $W/lines > $W/out.sortP.peer"
row form "Form of a field after an 80 MB file part, through yorozu" "python3 read + find"
ours form "$Y Yorozu Form @$W/body note > $W/out.form"
peer form "python3 -c 'import sys; d = open(sys.argv[1], \"rb\").read(); i = d.find(b\"name=\\\"note\\\"\"); j = d.find(b\"\\r\\n\\r\\n\", i) + 4; print(d[j:d.find(b\"\\r\\n--XyZbOuNdArY\", j)].decode())' $W/body > $W/out.form.peer"
row detect "Kconv @FILE i:0 (detection of 83 MB SJIS), through yorozu" "nkf --guess"
ours detect "$Y Yorozu Kconv @$C/ja.sjis i:0 > $W/out.detect"
peer detect "nkf --guess $C/ja.sjis > $W/out.detect.peer"
row detectU "Kconv @FILE i:0 (same)" "uchardet"
ours detectU "$Y Yorozu Kconv @$C/ja.sjis i:0 > $W/out.detectU"
peer detectU "uchardet $C/ja.sjis > $W/out.detectU.peer"
row detectFN "KconvFile detection (outtype 0) of the same file" "nkf --guess"
ours detectFN "$Y Yorozu KconvFile $C/ja.sjis $W/none i:0 > $W/out.detectFN"
peer detectFN "nkf --guess $C/ja.sjis > $W/out.detectFN.peer"
row detectF "Detection: KconvFile ja.sjis (83 MB) /dev/null 0" "uchardet"
ours detectF "$Y Yorozu KconvFile $C/ja.sjis /dev/null i:0 > $W/out.detectF.@T@"
peer detectF "uchardet $C/ja.sjis > $W/out.detectF.@T@"
row detectK "Detection: Kconv @ja.sjis 0" "uchardet"
ours detectK "$Y Yorozu Kconv @$C/ja.sjis i:0 > $W/out.detectK.@T@"
peer detectK "uchardet $C/ja.sjis > $W/out.detectK.@T@"
row detectE "Detection: KconvFile ja.eucjp (83 MB) /dev/null 0" "uchardet"
ours detectE "$Y Yorozu KconvFile $C/ja.eucjp /dev/null i:0 > $W/out.detectE.@T@"
peer detectE "uchardet $C/ja.eucjp > $W/out.detectE.@T@"
row narrow "StrConv narrow (8), 10 MB UTF-8 text, t@" "nkf -w -W -Z1 -Z4"
ours narrow "$Y Yorozu StrConv t@$W/ja10 i:8 > $W/out.narrow"
peer narrow "nkf -w -W -Z1 -Z4 $W/ja10 > $W/out.narrow.peer"
row narrowU "StrConv narrow (same)" "uconv fullwidth-halfwidth"
ours narrowU "$Y Yorozu StrConv t@$W/ja10 i:8 > $W/out.narrowU"
peer narrowU "uconv -x fullwidth-halfwidth $W/ja10 > $W/out.narrowU.peer"
row wide "StrConv wide (4), 10 MB UTF-8 text, t@" "nkf -w (kana only)"
ours wide "$Y Yorozu StrConv t@$W/ja10 i:4 > $W/out.wide"
peer wide "nkf -w $W/ja10 > $W/out.wide.peer"
row wideU "StrConv wide (same)" "uconv halfwidth-fullwidth"
ours wideU "$Y Yorozu StrConv t@$W/ja10 i:4 > $W/out.wideU"
peer wideU "uconv -x halfwidth-fullwidth $W/ja10 > $W/out.wideU.peer"
row kata "StrConv hiragana to katakana (16), 10 MB" "uconv hiragana-katakana"
ours kata "$Y Yorozu StrConv t@$W/ja10 i:16 > $W/out.kata"
peer kata "uconv -x hiragana-katakana $W/ja10 > $W/out.kata.peer"
row hira "StrConv katakana to hiragana (32), 10 MB" "uconv katakana-hiragana"
ours hira "$Y Yorozu StrConv t@$W/ja10 i:32 > $W/out.hira"
peer hira "uconv -x katakana-hiragana $W/ja10 > $W/out.hira.peer"
row splitS 'Split /\s+/, 10 MB log, t@' "perl split"
ours splitS "$Y Yorozu Split '/\\s+/' t@$W/log10 > $W/out.splitS"
peer splitS "perl -e 'local \$/; my \$s = <>; print join(\"\\n\", split(/\\s+/, \$s)), \"\\n\"' $W/log10 > $W/out.splitS.peer"
row splitC "Split / / (one character), 10 MB log, t@" "perl split"
ours splitC "$Y Yorozu Split '/ /' t@$W/log10 > $W/out.splitC"
peer splitC "perl -e 'local \$/; my \$s = <>; print join(\"\\n\", split(/ /, \$s)), \"\\n\"' $W/log10 > $W/out.splitC.peer"
row replace "Replace s/worker/WORKER/g (sparse literal), 10 MB, t@" "perl s///g"
ours replace "$Y Yorozu Replace s/worker/WORKER/g t@$W/log10 > $W/out.replace"
peer replace "perl -e 'local \$/; my \$s = <>; \$s =~ s/worker/WORKER/g; print \$s, \"\\n\"' $W/log10 > $W/out.replace.peer"
for k in "eucjp:2:EUC-JP-MS:SJIS -> EUC-JP" "utf8:5:UTF-8:SJIS -> UTF-8" "jis:3:ISO-2022-JP:SJIS -> JIS"; do
  IFS=: read -r name code to label <<< "$k"
  # Into a new file (removed before each run, on both sides).
  row "k$name" "KconvFile $label, 83 MB, new file, through yorozu" "iconv"
  ours "k$name" "rm -f $W/kout.k$name; $Y Yorozu KconvFile $C/ja.sjis $W/kout.k$name i:$code i:1 > /dev/null"
  peer "k$name" "rm -f $W/kout.k$name.peer; iconv -f CP932 -t $to $C/ja.sjis > $W/kout.k$name.peer"
  row "n$name" "KconvFile $label (same)" "nkf"
  ours "n$name" "rm -f $W/kout.n$name; $Y Yorozu KconvFile $C/ja.sjis $W/kout.n$name i:$code i:1 > /dev/null"
  case $name in eucjp) o="-S -e" ;; utf8) o="--ic=CP932 --oc=UTF-8" ;; jis) o="-S -j" ;; esac
  peer "n$name" "rm -f $W/kout.n$name.peer; nkf $o $C/ja.sjis > $W/kout.n$name.peer"
done
# From JIS and from UTF-8 into Shift_JIS, into a new file.
row kfjis "KconvFile JIS -> SJIS, 95 MB, new file, through yorozu" "nkf"
ours kfjis "rm -f $W/kout.kfjis; $Y Yorozu KconvFile $C/ja.jis $W/kout.kfjis i:1 i:3 > /dev/null"
peer kfjis "rm -f $W/kout.kfjis.peer; nkf -J -s $C/ja.jis > $W/kout.kfjis.peer"
row kfutf8 "KconvFile UTF-8 -> SJIS, 100 MB, new file, through yorozu" "iconv"
ours kfutf8 "rm -f $W/kout.kfutf8; $Y Yorozu KconvFile $C/ja.utf8 $W/kout.kfutf8 i:1 i:5 > /dev/null"
peer kfutf8 "rm -f $W/kout.kfutf8.peer; iconv -f UTF-8 -t CP932 $C/ja.utf8 > $W/kout.kfutf8.peer"
# The other directions, each in pieces: from JIS, from UTF-8 into EUC-JP, JIS and
# UTF-16, from UTF-16 into each code; beside iconv (and nkf from JIS). KEY:input:
# intype:outtype:iconv from:iconv to[:nkf options].
kdirs=(
  kjeuc:ja.jis:3:2:ISO-2022-JP:EUC-JP-MS:-J\ -e kjutf16:ja.jis:3:4:ISO-2022-JP:UTF-16LE
  kjutf8:ja.jis:3:5:ISO-2022-JP:UTF-8:-J\ -w ku8euc:ja.utf8:5:2:UTF-8:EUC-JP-MS ku8jis:ja.utf8:5:3:UTF-8:ISO-2022-JP
  ku8utf16:ja.utf8:5:4:UTF-8:UTF-16LE k16sjis:ja.utf16le:4:1:UTF-16LE:CP932 k16euc:ja.utf16le:4:2:UTF-16LE:EUC-JP-MS
  k16jis:ja.utf16le:4:3:UTF-16LE:ISO-2022-JP k16utf8:ja.utf16le:4:5:UTF-16LE:UTF-8
)
kdirkeys=()
declare -A kname=([1]=SJIS [2]=EUC-JP [3]=JIS [4]=UTF-16LE [5]=UTF-8)
for k in "${kdirs[@]}"; do
  IFS=: read -r key file from to ifrom ito nopt <<< "$k"
  mb=$(( $(stat -c %s "$C/$file") / 1000000 ))
  row "$key" "KconvFile ${kname[$from]} -> ${kname[$to]}, $mb MB, new file, through yorozu" "iconv"
  ours "$key" "rm -f $W/kout.$key; $Y Yorozu KconvFile $C/$file $W/kout.$key i:$to i:$from > /dev/null"
  peer "$key" "rm -f $W/kout.$key.peer; iconv -f $ifrom -t $ito $C/$file > $W/kout.$key.peer"
  kdirkeys+=("$key")
  if [ -n "$nopt" ]; then
    row "n$key" "KconvFile ${kname[$from]} -> ${kname[$to]} (same)" "nkf"
    ours "n$key" "rm -f $W/kout.n$key; $Y Yorozu KconvFile $C/$file $W/kout.n$key i:$to i:$from > /dev/null"
    peer "n$key" "rm -f $W/kout.n$key.peer; nkf $nopt $C/$file > $W/kout.n$key.peer"
    kdirkeys+=("n$key")
  fi
done
# Replacing an existing file, which keeps its contents until the conversion succeeded.
row xutf8 "KconvFile SJIS -> UTF-8, replacing an existing file" "iconv"
ours xutf8 "$Y Yorozu KconvFile $C/ja.sjis $W/kout.xutf8 i:5 i:1 > /dev/null"
peer xutf8 "iconv -f CP932 -t UTF-8 $C/ja.sjis > $W/kout.xutf8.peer"
row xjis "KconvFile JIS -> SJIS, replacing an existing file" "nkf"
ours xjis "$Y Yorozu KconvFile $C/ja.jis $W/kout.xjis i:1 i:3 > /dev/null"
peer xjis "nkf -J -s $C/ja.jis > $W/kout.xjis.peer"
row xeucjp "KconvFile SJIS -> EUC-JP, replacing an existing file" "iconv"
ours xeucjp "$Y Yorozu KconvFile $C/ja.sjis $W/kout.xeucjp i:2 i:1 > /dev/null"
peer xeucjp "iconv -f CP932 -t EUC-JP-MS $C/ja.sjis > $W/kout.xeucjp.peer"
row xjutf8 "KconvFile JIS -> UTF-8, replacing an existing file" "iconv"
ours xjutf8 "$Y Yorozu KconvFile $C/ja.jis $W/kout.xjutf8 i:5 i:3 > /dev/null"
peer xjutf8 "iconv -f ISO-2022-JP -t UTF-8 $C/ja.jis > $W/kout.xjutf8.peer"
row x16sjis "KconvFile UTF-16LE -> SJIS, replacing an existing file" "iconv"
ours x16sjis "$Y Yorozu KconvFile $C/ja.utf16le $W/kout.x16sjis i:1 i:4 > /dev/null"
peer x16sjis "iconv -f UTF-16LE -t CP932 $C/ja.utf16le > $W/kout.x16sjis.peer"
row xu8euc "KconvFile UTF-8 -> EUC-JP, replacing an existing file" "iconv"
ours xu8euc "$Y Yorozu KconvFile $C/ja.utf8 $W/kout.xu8euc i:2 i:5 > /dev/null"
peer xu8euc "iconv -f UTF-8 -t EUC-JP-MS $C/ja.utf8 > $W/kout.xu8euc.peer"

# The Python module's cost of one call, in process: 1 000 000 calls in one interpreter;
# the in-process column is ns a call (the empty loop's cost taken off). The peer is the
# same loop over plain Python doing the same work.
row pyIsNum 'Python module, 1 000 000 calls of IsNum("123") (in-process: ns a call)' "plain Python isdigit"
ours pyIsNum "python3 $here/python/per_call.py @B@ IsNum > $W/out.pyIsNum"
peer pyIsNum "python3 $here/python/per_call.py - IsNum > $W/out.pyIsNum.peer"
row pyCodePage "Python module, 1 000 000 reads of CodePage (in-process: ns a call)" "plain Python attribute"
ours pyCodePage "python3 $here/python/per_call.py @B@ CodePage > $W/out.pyCodePage"
peer pyCodePage "python3 $here/python/per_call.py - CodePage > $W/out.pyCodePage.peer"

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

# The selected rows, in the table's order; every word of ROWS must name one.
keys=()
for r in "${rows[@]}"; do sel "${r%%|*}" && keys+=("${r%%|*}"); done
for w in "${rows_wanted[@]}"; do
  m=
  for r in "${rows[@]}"; do
    # shellcheck disable=SC2053
    [[ ${r%%|*} == $w ]] && m=1 && break
  done
  [ -n "$m" ] || { echo "ROWS: no row $w; the rows: $(for r in "${rows[@]}"; do printf '%s ' "${r%%|*}"; done)" >&2; exit 1; }
done

# --- measurement ----------------------------------------------------------------------

# run_once NAME: one timed run of cmds[NAME]; appends "us kb" to $work/t.NAME and the
# driver's "method_ms N" lines to $work/p.NAME; stderr in $work/e.NAME. Fails when the
# command does.
run_once() {
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -o "$work/m.$1" -f %M bash -c "${cmds[$1]}" > /dev/null 2> "$work/e.$1" || return 1
  t1=$(date +%s%N)
  echo "$(( (t1 - t0) / 1000 )) $(tail -1 "$work/m.$1")" >> "$work/t.$1"
  if grep -q '^method_ms' "$work/e.$1"; then awk '/^method_ms/ {print $2}' "$work/e.$1" >> "$work/p.$1"; fi
}
run_or_stop() { run_once "$1" || { echo "$1 failed: $(tail -3 "$work/e.$1")" >&2; exit 1; }; }
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
ms_of() { awk '{print $1 / 1000}' "$work/t.$1" | median; }
mb_of() { if [ -s "$work/t.$1" ]; then awk '{printf "%.1f\n", $2 / 1024}' "$work/t.$1" | median; else echo -; fi; }
inproc_of() {  # the driver's "method_ms N" lines, median
  if [ -s "$work/p.$1" ]; then median < "$work/p.$1"; else echo -; fi
}
# perm N R: the (R mod N!)-th of the orders of 0 .. N-1, in lexicographic order.
perm() {
  local n=$1 r=$2 f=1 i j left=() out=()
  for ((i = 1; i <= n; i++)); do f=$((f * i)); left+=($((i - 1))); done
  r=$((r % f))
  for ((i = n; i > 0; i--)); do
    f=$((f / i)) j=$((r / f)) r=$((r % f))
    out+=("${left[j]}")
    left=("${left[@]:0:j}" "${left[@]:j+1}")
  done
  echo "${out[@]}"
}
# measure KEY: RUNS rounds of the row's commands, each round in its own order.
measure() {
  local r i m
  read -ra m <<< "${members[$1]}"
  for ((r = 0; r < runs; r++)); do
    for i in $(perm ${#m[@]} "$r"); do run_or_stop "${m[i]}"; done
  done
}
progress() { [ -t 2 ] && printf '\r%-60s' "$*" >&2 || true; }

# --- outputs compared once ------------------------------------------------------------
# An older build that fails a row, or gives other output than ours (an older host takes
# t@PATH for a plain string, for instance), has no time in it: its time would mean
# nothing.
declare -A check stale
for key in "${keys[@]}"; do
  progress "outputs: $key"
  for n in ${members[$key]}; do
    if [[ $n == *.base ]]; then run_once "$n" || stale[$key]="(failed)"
    else run_or_stop "$n"; fi
  done
done
for key in xutf8 xjis xeucjp xjutf8 x16sjis xu8euc; do  # the second time, over the file of the first
  sel "$key" && run_or_stop "$key.new"
done
if [ -n "$base" ]; then
  for key in "${keys[@]}"; do
    for f in "$work"/*out."$key".base; do
      [ -f "$f" ] && [ -f "${f%.base}" ] && ! cmp -s "$f" "${f%.base}" && stale[$key]=${stale[$key]:-"(other output)"}
    done
  done
fi
same() {  # KEY OURS PEER [NOTE]: sets the row's check column
  sel "$1" || return 0
  if cmp -s "$2" "$3"; then check[$1]="same${4:+ ($4)}"
  else check[$1]="DIFFERS: $( (cmp "$2" "$3" 2>&1 || true) | head -1 | sed 's/.* differ: //')${4:+ ($4)}"; fi
}
for key in fgrep fgrepE fgrepPl fgrepR fgrepF fgrepC fgrepCR; do
  sel "$key" || continue
  iconv -f CP932 -t UTF-8 "$work/out.$key.peer" > "$work/out.$key.peer8"
  same "$key" "$work/out.$key" "$work/out.$key.peer8" "peer's CP932 output in UTF-8"
done
for key in sort sortP form splitS splitC replace pyIsNum pyCodePage; do
  same "$key" "$work/out.$key" "$work/out.$key.peer"
done
sel detect && check[detect]="ours: $(cat "$work/out.detect") (1 = SJIS), nkf: $(cut -d' ' -f1 "$work/out.detect.peer")"
sel detectU && check[detectU]="ours: $(cat "$work/out.detectU"), uchardet: $(cat "$work/out.detectU.peer")"
sel detectFN && check[detectFN]="ours: $(cat "$work/out.detectFN"), nkf: $(cut -d' ' -f1 "$work/out.detectFN.peer")"
sel detectF && check[detectF]="ours: $(cat "$work/out.detectF.new") (1 = SJIS), uchardet: $(cat "$work/out.detectF.peer")"
sel detectK && check[detectK]="ours: $(cat "$work/out.detectK.new"), uchardet: $(cat "$work/out.detectK.peer")"
sel detectE && check[detectE]="ours: $(cat "$work/out.detectE.new") (2 = EUC-JP), uchardet: $(cat "$work/out.detectE.peer")"
for key in narrow narrowU wide wideU kata hira; do
  sel "$key" || continue
  s1=$(stat -c %s "$work/out.$key") s2=$(stat -c %s "$work/out.$key.peer")
  # The host ends its output with a line end of its own: the text is the same when
  # only that differs.
  if cmp -s "$work/out.$key" "$work/out.$key.peer"; then check[$key]=same
  elif head -c -1 "$work/out.$key" | cmp -s - "$work/out.$key.peer"; then check[$key]="same (but the host's last line end)"
  else check[$key]="differs (documented width rules): $s1 vs $s2 bytes"; fi
done
for key in keucjp kutf8 neucjp nutf8 kfjis kfutf8 xutf8 xjis xeucjp xjutf8 x16sjis xu8euc; do
  same "$key" "$work/kout.$key" "$work/kout.$key.peer"
done
# Ours switches back from kanji with ESC ( J (JIS-Roman), the peers with ESC ( B
# (ASCII): compare with that one change.
for key in "${kdirkeys[@]}"; do
  case $key in ku8jis | k16jis) ;; *) same "$key" "$work/kout.$key" "$work/kout.$key.peer" ;; esac
done
for key in kjis njis ku8jis k16jis; do
  sel "$key" || continue
  sed 's/\x1b(J/\x1b(B/g' "$work/kout.$key" > "$work/kout.$key.B"
  if cmp -s "$work/kout.$key" "$work/kout.$key.peer"; then check[$key]=same
  elif cmp -s "$work/kout.$key.B" "$work/kout.$key.peer"; then check[$key]="same once ESC ( J reads ESC ( B"
  else same "$key" "$work/kout.$key.B" "$work/kout.$key.peer" "after ESC ( J -> ESC ( B"; fi
done
sel version && check[version]="$(cat "$W/out.version.new")" &&
  [ -n "$base" ] && [ -z "${stale[version]:-}" ] && ! cmp -s "$W/out.version.base" "$W/out.version.new" &&
  check[version]+=" (before: $(cat "$W/out.version.base"))"
sel sendmhelp && check[sendmhelp]="$(head -1 "$W/out.sendmhelp.new" | cut -c1-40)…"
sel sendmailex && check[sendmailex]="spool emptied: every mail taken by the sink"
files_same() {  # DIR_OURS DIR_PEER GLOB: the files of GLOB in both, byte for byte
  local n=0 f
  for f in "$1"/$3; do
    cmp -s "$f" "$2/$(basename "$f")" || { echo "DIFFERS: $(basename "$f")"; return; }
    n=$((n + 1))
  done
  [ "$n" = "$(ls "$2"/$3 | wc -l)" ] && echo "same ($n files)" || echo "DIFFERS: $n vs $(ls "$2"/$3 | wc -l) files"
}
sel readmail && check[readmail]="attachments: $(files_same "$W/o.readmail.new" "$W/o.readmail.peer" '*.bin')"
if sel socket; then
  if cmp -s "$W/out.socket.new" "$W/out.socket.peer" && cmp -s "$W/out.socket.new" "$W/sock.bin"; then
    check[socket]="same (100 MB)"
  else
    check[socket]="DIFFERS: $(stat -c %s "$W/out.socket.new") vs $(stat -c %s "$W/out.socket.peer") bytes"
  fi
fi
# RcvMail names files after the server's UIDL, curl after the message number: compared
# as the sorted lists of their checksums.
sums() { (cd "$1" && cat -- * | wc -c; for f in *; do md5sum < "$f"; done | sort | md5sum); }
if sel rcvmail; then
  rcv_files=$(ls "$W/o.rcvmail.new" | wc -l)
  if [ "$(sums "$W/o.rcvmail.new")" = "$(sums "$W/o.rcvmail.peer")" ]; then check[rcvmail]="same ($rcv_files messages)"
  else check[rcvmail]="DIFFERS ($rcv_files messages vs $(ls "$W/o.rcvmail.peer" | wc -l))"; fi
fi
rm -f "$work"/t.* "$work"/p.*
# A baseline without a time in a row is not timed in it.
for key in "${!stale[@]}"; do members[$key]=$(tr ' ' '\n' <<< "${members[$key]}" | grep -v '\.base$' | paste -sd' '); done

# --- timing ---------------------------------------------------------------------------
i=0
for key in "${keys[@]}"; do
  i=$((i + 1))
  progress "timing $i/${#keys[@]}: $key"
  measure "$key"
done
progress ""
[ -t 2 ] && echo >&2

# The string methods' call alone, late bound in process (yzpattern_bench, its median of
# $runs calls on the same text in Shift_JIS), for the in-process column.
want splitS splitC replace && iconv -f UTF-8 -t CP932 "$work/log10" > "$work/log10.sjis"
want narrow narrowU wide wideU kata hira && iconv -f UTF-8 -t CP932 "$work/ja10" > "$work/ja10.sjis"
inproc() {  # KEY WHAT ARG FILE
  local b tag
  sel "$1" || return 0
  for tag in new base; do
    if [ "$tag" = new ]; then b=$build; else b=$base; fi
    [ -n "$b" ] && [ -x "$b/out/yzpattern_bench" ] || continue
    YOROZU_REGISTRY=$(reg "$tag") "$b/out/yzpattern_bench" "$2" "$4" "$3" "$runs" 2> /dev/null |
      awk '{printf "%.1f\n", $1 * 1000}' > "$work/p.$1.$tag" || true
  done
}
inproc splitS split '/\s+/' "$work/log10.sjis"
inproc splitC split '/ /' "$work/log10.sjis"
inproc replace replace 's/worker/WORKER/g' "$work/log10.sjis"
for k in narrow:8 narrowU:8 wide:4 wideU:4 kata:16 hira:32; do inproc "${k%%:*}" strconv "${k##*:}" "$work/ja10.sjis"; done
inproc fgrep fgrep /ERROR/ "$corpus/app.sjis.log"

# --- the table ------------------------------------------------------------------------
ratio() { awk -v p="$1" -v o="$2" 'BEGIN { if (p != "" && o > 0) printf "%.2f", p / o; else print "-" }'; }
sec() {  # ms as seconds, four places under 0.1 s
  if [ -z "$1" ]; then echo -; return; fi
  awk -v v="$1" 'BEGIN { printf(v < 100 ? "%.4f" : "%.3f", v / 1000) }'
}
took=$(( $(date +%s) - started ))
echo "Medians of $runs interleaved runs, whole processes, wall time in seconds and peak"
echo "memory in MiB; ratio = peer time / ours (above 1: ours is faster); in-process = the call"
echo "alone inside a driver, in ms (files_bench for Sort; yzpattern_bench for the string methods,"
echo "text given in Shift_JIS; ns a call for the Python rows). Each round runs a row's commands"
echo "in another order (see the script's header). $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg);"
echo "${#keys[@]} rows in $((took / 60)) min $((took % 60)) s; outputs in $work (removed after)."
echo
if [ -n "$base" ]; then
  echo "| work | before | after | in-process before / after | peer | peer time | ratio before | ratio after | MiB before / after / peer | output |"
  echo "|---|---|---|---|---|---|---|---|---|---|"
else
  echo "| work | ours | in-process | peer | peer time | ratio | MiB ours / peer | output |"
  echo "|---|---|---|---|---|---|---|---|"
fi
for r in "${rows[@]}"; do
  IFS='|' read -r key label peername <<< "$r"
  sel "$key" || continue
  n=$(ms_of "$key.new") p=
  [ -s "$work/t.$key.peer" ] && p=$(ms_of "$key.peer")
  note=${check[$key]:-}
  if [ "$key" = sendmailex ]; then
    note+="; $(awk -v ms="$n" 'BEGIN { printf "%.0f", 200 / (ms / 1000) }') mails/s after"
    [ -n "$base" ] && [ -z "${stale[$key]:-}" ] &&
      note+=", $(awk -v ms="$(ms_of "$key.base")" 'BEGIN { printf "%.0f", 200 / (ms / 1000) }') before"
  fi
  if [ -n "$base" ]; then
    if [ -n "${stale[$key]:-}" ]; then
      echo "| $label | ${stale[$key]} | $(sec "$n") | $(inproc_of "$key.base") / $(inproc_of "$key.new") | $peername | $(sec "$p") | - | $(ratio "$p" "$n") | - / $(mb_of "$key.new") / $(mb_of "$key.peer") | $note |"
      continue
    fi
    b=$(ms_of "$key.base")
    echo "| $label | $(sec "$b") | $(sec "$n") | $(inproc_of "$key.base") / $(inproc_of "$key.new") | $peername | $(sec "$p") | $(ratio "$p" "$b") | $(ratio "$p" "$n") | $(mb_of "$key.base") / $(mb_of "$key.new") / $(mb_of "$key.peer") | $note |"
  else
    echo "| $label | $(sec "$n") | $(inproc_of "$key.new") | $peername | $(sec "$p") | $(ratio "$p" "$n") | $(mb_of "$key.new") / $(mb_of "$key.peer") | $note |"
  fi
done
