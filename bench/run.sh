#!/usr/bin/env bash
# The component beside the established tools, as whole processes, in one run:
#
#   bench/run.sh BUILD [BASELINE_BUILD]
#
# BUILD (and BASELINE_BUILD, an older build to compare with) are build folders holding
# out/yorozu and out/files_bench. Environment: CORPUS (default /work/corpus; built with
# the shared recipe /work/shared/bench/japanese-corpus.sh when it lacks ja.sjis), RUNS
# (default 7), TMPDIR (inputs and every output, ours and the peers', go there, so both
# sides write to the same file system).
#
# Every command of a row runs once per round, rounds interleaved, RUNS rounds; a time is
# the median wall time of the whole process (started through `bash -c`, the same for
# both sides), memory the median peak resident size (/usr/bin/time %M). ratio = the
# peer's time / ours (above 1: ours is faster). "in-process" is the method call alone,
# timed inside our driver, where there is one. Outputs are compared with the peers'
# once, before the timing, and the table says how they compare.
set -euo pipefail
build=$(cd "${1:?usage: bench/run.sh BUILD [BASELINE_BUILD]}" && pwd)
base=${2:+$(cd "$2" && pwd)}
corpus=${CORPUS:-/work/corpus}
runs=${RUNS:-7}
export LC_ALL=C
for b in "$build" ${base:+"$base"}; do
  [ -x "$b/out/yorozu" ] && [ -x "$b/out/files_bench" ] ||
    { echo "$b/out/yorozu or files_bench missing: build first" >&2; exit 1; }
done
if [ ! -f "$corpus/ja.sjis" ]; then
  bash /work/shared/bench/japanese-corpus.sh "$corpus"
fi
for t in grep rg perl nkf iconv uconv uchardet sort python3 /usr/bin/time; do
  command -v "$t" > /dev/null || { echo "$t missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/yz-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# One registry per build, so that each host loads its own library.
reg() { echo "$work/registry.$1"; }
YOROZU_REGISTRY=$(reg new) "$build/out/yorozu" register > /dev/null
[ -n "$base" ] && YOROZU_REGISTRY=$(reg base) "$base/out/yorozu" register > /dev/null

# Inputs: 10 MB pieces cut at a line end, 1 000 000 random lines, a form body with an
# 80 MB file part in front of a field.
head -c 10000000 "$corpus/app.log" | sed '$d' > "$work/log10"
head -c 10000000 "$corpus/ja.utf8" | sed '$d' > "$work/ja10"
awk 'BEGIN { srand(7); for (i = 0; i < 1000000; i++) { n = 8 + int(rand() * 32); s = "";
     for (j = 0; j < n; j++) s = s sprintf("%c", 33 + int(rand() * 94)); print s } }' > "$work/lines"
{
  printf -- '--XyZbOuNdArY\r\nContent-Disposition: form-data; name="upload"; filename="a.bin"\r\n'
  printf 'Content-Type: application/octet-stream\r\n\r\n'
  head -c 80000000 "$corpus/ja.sjis"
  printf '\r\n--XyZbOuNdArY\r\nContent-Disposition: form-data; name="note"\r\n\r\nfound it\r\n--XyZbOuNdArY--\r\n'
} > "$work/body"
cat "$corpus"/* "$work"/* > /dev/null 2>&1 || true  # into the page cache

# --- measurement --------------------------------------------------------------------

# run_once NAME CMD: one timed run; appends "ms kb" to $work/t.NAME; stdout to
# $work/o.NAME, stderr to $work/e.NAME.
run_once() {
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -o "$work/m.$1" -f %M bash -c "$2" > "$work/o.$1" 2> "$work/e.$1"
  t1=$(date +%s%N)
  echo "$(( (t1 - t0) / 1000 )) $(cat "$work/m.$1")" >> "$work/t.$1"
}
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
ms_of() { awk '{print $1 / 1000}' "$work/t.$1" | median; }
mb_of() { awk '{printf "%.1f\n", $2 / 1024}' "$work/t.$1" | median; }
inproc_of() {  # the driver's "method_ms N" lines, median
  if [ -s "$work/p.$1" ]; then median < "$work/p.$1"; else echo -; fi
}

# measure KEY: runs every command registered for the row KEY ("$KEY.*" in cmds),
# interleaved, $runs rounds.
declare -A cmds
declare -a order
measure() {
  local key=$1 r n
  for ((r = 0; r < runs; r++)); do
    for n in "${order[@]}"; do
      [[ $n == "$key".* ]] || continue
      run_once "$n" "${cmds[$n]}"
      if grep -q '^method_ms' "$work/e.$n"; then awk '/^method_ms/ {print $2}' "$work/e.$n" >> "$work/p.$n"; fi
    done
  done
}
add() { cmds[$1]=$2; order+=("$1"); }

# Rows: KEY|work|peer label|check note. Each KEY has KEY.new, KEY.base (when a
# baseline is given) and KEY.peer; ours run with the registry of their build.
rows=()
row() { rows+=("$1|$2|$3"); }
ours() {  # KEY COMMAND-WITH-@Y@ (the host or the driver of the build)
  add "$1.new" "export YOROZU_REGISTRY=$(reg new); ${2//@B@/$build}"
  local old=${2//@B@/$base}
  # The older build writes its outputs beside ours, with .base added to their names.
  [ -n "$base" ] && add "$1.base" "export YOROZU_REGISTRY=$(reg base); ${old//out.$1/out.$1.base}"
  return 0
}
peer() { add "$1.peer" "$2"; }

C=$corpus W=$work
Y='@B@/out/yorozu call'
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
row detectF "KconvFile detection (outtype 0) of the same file" "nkf --guess"
ours detectF "$Y Yorozu KconvFile $C/ja.sjis $W/none i:0 > $W/out.detectF"
peer detectF "nkf --guess $C/ja.sjis > $W/out.detectF.peer"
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
here=$(cd "$(dirname "$0")" && pwd)
row pyIsNum 'Python module, 1 000 000 calls of IsNum("123") (in-process: ns a call)' "plain Python isdigit"
ours pyIsNum "python3 $here/python/per_call.py @B@ IsNum > $W/out.pyIsNum"
peer pyIsNum "python3 $here/python/per_call.py - IsNum > $W/out.pyIsNum.peer"
row pyCodePage "Python module, 1 000 000 reads of CodePage (in-process: ns a call)" "plain Python attribute"
ours pyCodePage "python3 $here/python/per_call.py @B@ CodePage > $W/out.pyCodePage"
peer pyCodePage "python3 $here/python/per_call.py - CodePage > $W/out.pyCodePage.peer"

# --- outputs compared once ----------------------------------------------------------
declare -A check
same() {  # KEY OURS PEER [NOTE]: sets the row's check column
  if cmp -s "$2" "$3"; then check[$1]="same${4:+ ($4)}"
  else check[$1]="DIFFERS: $( (cmp "$2" "$3" 2>&1 || true) | head -1 | sed 's/.* differ: //')${4:+ ($4)}"; fi
}
for key in fgrep fgrepE fgrepPl fgrepR fgrepF fgrepC fgrepCR sort sortP form detect detectU detectF narrow narrowU wide wideU kata hira \
  splitS splitC replace keucjp neucjp kutf8 nutf8 kjis njis kfjis kfutf8 "${kdirkeys[@]}" xutf8 xjis xeucjp xjutf8 x16sjis \
  xu8euc pyIsNum pyCodePage; do
  for n in "$key.new" "$key.peer" ${base:+"$key.base"}; do run_once "$n" "${cmds[$n]}"; done
done
# The older build must give what ours gives, or its time means nothing (an older host
# takes t@PATH for a plain string, for instance): such rows show no time before.
declare -A stale
if [ -n "$base" ]; then
  for r in "${rows[@]}"; do
    key=${r%%|*}
    for f in "$work"/*out."$key".base; do
      [ -f "$f" ] && ! cmp -s "$f" "${f%.base}" && stale[$key]=1
    done
  done
fi
for key in fgrep fgrepE fgrepPl fgrepR fgrepF fgrepC fgrepCR; do
  iconv -f CP932 -t UTF-8 "$work/out.$key.peer" > "$work/out.$key.peer8"
  same "$key" "$work/out.$key" "$work/out.$key.peer8" "peer's CP932 output in UTF-8"
done
same sort "$work/out.sort" "$work/out.sort.peer"
same sortP "$work/out.sortP" "$work/out.sortP.peer"
same form "$work/out.form" "$work/out.form.peer"
check[detect]="ours: $(cat "$work/out.detect") (1 = SJIS), nkf: $(cut -d' ' -f1 "$work/out.detect.peer")"
check[detectU]="ours: $(cat "$work/out.detectU"), uchardet: $(cat "$work/out.detectU.peer")"
check[detectF]="ours: $(cat "$work/out.detectF"), nkf: $(cut -d' ' -f1 "$work/out.detectF.peer")"
for key in narrow narrowU wide wideU kata hira; do
  s1=$(stat -c %s "$work/out.$key") s2=$(stat -c %s "$work/out.$key.peer")
  # The host ends its output with a line end of its own: the text is the same when
  # only that differs.
  if cmp -s "$work/out.$key" "$work/out.$key.peer"; then check[$key]=same
  elif head -c -1 "$work/out.$key" | cmp -s - "$work/out.$key.peer"; then check[$key]="same (but the host's last line end)"
  else check[$key]="differs (documented width rules): $s1 vs $s2 bytes"; fi
done
same splitS "$work/out.splitS" "$work/out.splitS.peer"
same splitC "$work/out.splitC" "$work/out.splitC.peer"
same replace "$work/out.replace" "$work/out.replace.peer"
same keucjp "$work/kout.keucjp" "$work/kout.keucjp.peer"
same kutf8 "$work/kout.kutf8" "$work/kout.kutf8.peer"
same neucjp "$work/kout.neucjp" "$work/kout.neucjp.peer"
same nutf8 "$work/kout.nutf8" "$work/kout.nutf8.peer"
run_once xutf8.new "${cmds[xutf8.new]}"  # the second time, over the file of the first
run_once xjis.new "${cmds[xjis.new]}"
run_once xeucjp.new "${cmds[xeucjp.new]}"
for key in xjutf8 x16sjis xu8euc; do run_once "$key.new" "${cmds[$key.new]}"; done
same xutf8 "$work/kout.xutf8" "$work/kout.xutf8.peer"
same xjis "$work/kout.xjis" "$work/kout.xjis.peer"
same xeucjp "$work/kout.xeucjp" "$work/kout.xeucjp.peer"
same kfjis "$work/kout.kfjis" "$work/kout.kfjis.peer"
same kfutf8 "$work/kout.kfutf8" "$work/kout.kfutf8.peer"
for key in xjutf8 x16sjis xu8euc; do same "$key" "$work/kout.$key" "$work/kout.$key.peer"; done
same pyIsNum "$work/out.pyIsNum" "$work/out.pyIsNum.peer"
same pyCodePage "$work/out.pyCodePage" "$work/out.pyCodePage.peer"
# Ours switches back from kanji with ESC ( J (JIS-Roman), the peers with ESC ( B
# (ASCII): compare with that one change.
for key in "${kdirkeys[@]}"; do
  case $key in ku8jis | k16jis) ;; *) same "$key" "$work/kout.$key" "$work/kout.$key.peer" ;; esac
done
for key in kjis njis ku8jis k16jis; do
  sed 's/\x1b(J/\x1b(B/g' "$work/kout.$key" > "$work/kout.$key.B"
  if cmp -s "$work/kout.$key" "$work/kout.$key.peer"; then check[$key]=same
  elif cmp -s "$work/kout.$key.B" "$work/kout.$key.peer"; then check[$key]="same once ESC ( J reads ESC ( B"
  else same "$key" "$work/kout.$key.B" "$work/kout.$key.peer" "after ESC ( J -> ESC ( B"; fi
done
rm -f "$work"/t.* "$work"/p.*

# --- timing -------------------------------------------------------------------------
for r in "${rows[@]}"; do measure "${r%%|*}"; done

# The string methods' call alone, late bound in process (yzpattern_bench, its median of
# $runs calls on the same text in Shift_JIS), for the in-process column.
iconv -f UTF-8 -t CP932 "$work/log10" > "$work/log10.sjis"
iconv -f UTF-8 -t CP932 "$work/ja10" > "$work/ja10.sjis"
inproc() {  # KEY WHAT ARG FILE
  local b tag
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

ratio() { awk -v p="$1" -v o="$2" 'BEGIN { if (o > 0) printf "%.2f", p / o; else print "-" }'; }
echo "Medians of $runs interleaved runs, whole processes, wall time in seconds and peak"
echo "memory in MiB; ratio = peer time / ours; in-process = the call alone inside a driver, in ms"
echo "(files_bench for Sort; yzpattern_bench for the string methods, text given in Shift_JIS)."
echo "$(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg); outputs in $work (removed after)."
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
  n=$(ms_of "$key.new") p=$(ms_of "$key.peer")
  fmt() { awk -v v="$1" 'BEGIN { printf "%.3f", v / 1000 }'; }
  if [ -n "$base" ]; then
    b=$(ms_of "$key.base")
    if [ -n "${stale[$key]:-}" ]; then
      echo "| $label | (other output) | $(fmt "$n") | $(inproc_of "$key.base") / $(inproc_of "$key.new") | $peername | $(fmt "$p") | - | $(ratio "$p" "$n") | - / $(mb_of "$key.new") / $(mb_of "$key.peer") | ${check[$key]:-} |"
      continue
    fi
    echo "| $label | $(fmt "$b") | $(fmt "$n") | $(inproc_of "$key.base") / $(inproc_of "$key.new") | $peername | $(fmt "$p") | $(ratio "$p" "$b") | $(ratio "$p" "$n") | $(mb_of "$key.base") / $(mb_of "$key.new") / $(mb_of "$key.peer") | ${check[$key]:-} |"
  else
    echo "| $label | $(fmt "$n") | $(inproc_of "$key.new") | $peername | $(fmt "$p") | $(ratio "$p" "$n") | $(mb_of "$key.new") / $(mb_of "$key.peer") | ${check[$key]:-} |"
  fi
done
