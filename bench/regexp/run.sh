#!/bin/bash
# Times libyzregexp against perl (and grep) side by side in one run: medians of RUNS
# runs, MB/s and the ratio ours / peer (above 1: ours is faster).
#   bench/regexp/run.sh CORPUS_DIR [BUILD_DIR] [RUNS]
# CORPUS_DIR holds app.sjis.log, app.log and ja.sjis (see the shared corpus script).
# Replace and Split work on 10 MB samples in memory (each side times only the
# operation); the line-by-line match runs each tool over the whole 100 MB log, timed
# from outside as a whole process.
set -euo pipefail
corpus=${1:?usage: run.sh CORPUS_DIR [BUILD_DIR] [RUNS]}
build=${2:-$(dirname "$0")/../../build}
runs=${3:-5}
drv=$build/out/yzregexp_bench
[ -x "$drv" ] || { echo "no $drv: build first" >&2; exit 1; }
export LC_ALL=C
tmp=$(mktemp -d /tmp/yzregexp-bench-XXXXXX)
trap 'rm -rf "$tmp"' EXIT

# 10 MB samples cut at a line end; the Japanese one also in UTF-8 for perl.
head -c 10000000 "$corpus/app.sjis.log" | sed '$d' > "$tmp/log10"
head -c 10000000 "$corpus/ja.sjis" | sed '$d' > "$tmp/ja10"
iconv -f CP932 -t UTF-8 "$tmp/ja10" > "$tmp/ja10.utf8"

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mbs() { [ "$2" = n/a ] && { echo n/a; return; }; awk -v b="$1" -v s="$2" 'BEGIN {printf "%.1f", b / 1e6 / s}'; }
ratio() { [ "$2" = n/a ] && { echo n/a; return; }; awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", b / a}'; }

# perl timing the same operation in process: prints "<median seconds> <result>".
perl_op() {  # MODE EXPR FILE UTF8
  perl -e '
    use Time::HiRes qw(time);
    my ($mode, $expr, $file, $utf8, $runs) = @ARGV;
    open my $f, "<:raw", $file or die; local $/; my $data = <$f>; close $f;
    utf8::decode($data) if $utf8;
    my $code = $utf8 ? "use utf8; " : "";
    $code .= $mode eq "split" ? "sub { my \@p = split($expr, \$_[0]); scalar \@p }"
                              : "sub { my \$n = (\$_[0] =~ $expr); \$n + 0 }";
    my $op = eval $code or die $@;
    my (@t, $r);
    for (1 .. $runs) {
      my $copy = $data;
      my $t0 = time; $r = $op->($copy); push @t, time - $t0;
    }
    @t = sort { $a <=> $b } @t;
    printf "%.6f %d\n", $t[int($#t / 2)], $r;
  ' "$1" "$2" "$3" "$4" "$runs"
}

printf '%-44s %10s %10s %8s %8s %7s\n' "operation" "ours MB/s" "perl MB/s" "ours" "perl" "ratio"
inproc() {  # LABEL MODE OUR_EXPR PERL_EXPR FILE PERL_FILE UTF8
  local bytes; bytes=$(stat -c %s "$5")
  read -r ot ores < <("$drv" "$2" "$3" "$5" "$runs")
  read -r pt pres < <(perl_op "$2" "$4" "$6" "$7")
  printf '%-44s %10s %10s %8s %8s %7s\n' "$1" "$(mbs "$bytes" "$ot")" "$(mbs "$bytes" "$pt")" \
    "$ores" "$pres" "$(ratio "$ot" "$pt")"
}
inproc 'Replace s/(\d+)ms/$1 ms/g (log)' subst 's/(\d+)ms/$1 ms/g' 's/(\d+)ms/$1 ms/g' "$tmp/log10" "$tmp/log10" 0
inproc 'Replace s/\s+/ /g (log)' subst 's/\s+/ /g' 's/\s+/ /g' "$tmp/log10" "$tmp/log10" 0
inproc 'Replace s/([A-Z]+)\b/<$1>/g (log)' subst 's/([A-Z]+)\b/<$1>/g' 's/([A-Z]+)\b/<$1>/g' "$tmp/log10" "$tmp/log10" 0
inproc 'Replace s/([ァ-ヶ]+)/[$1]/gk (ja, k)' subst \
  "$(printf 's/([\x83\x40-\x83\x96]+)/[$1]/gk')" 's/([ァ-ヶ]+)/[$1]/g' "$tmp/ja10" "$tmp/ja10.utf8" 1
inproc 'Split /\s+/ (log)' split '/\s+/' '/\s+/' "$tmp/log10" "$tmp/log10" 0
inproc 'Split /\n/ (log)' split '/\n/' '/\n/' "$tmp/log10" "$tmp/log10" 0
inproc 'Split /、|。/k (ja, k)' split "$(printf '/\x81\x41|\x81\x42/k')" '/、|。/' "$tmp/ja10" "$tmp/ja10.utf8" 1
inproc 'Translate tr/a-z/A-Z/ (log)' trans 'tr/a-z/A-Z/' 'tr/a-z/A-Z/' "$tmp/log10" "$tmp/log10" 0

# Line by line over the 100 MB log: one YzMatch per line against grep -E, grep -P and
# perl -ne, whole processes, wall time.
log=$corpus/app.sjis.log
bytes=$(stat -c %s "$log")
wall() {  # COMMAND...: median wall seconds of RUNS runs; the output of the last run in $tmp/out
  local i
  for ((i = 0; i < runs; i++)); do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" > "$tmp/out"
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}'
  done | median
}
echo
printf '%-30s %9s %9s %9s %9s   %s\n' "line match (100 MB log)" "ours" "grep -E" "grep -P" "perl -ne" "MB/s; ratio ours/peer; hits"
lines() {  # LABEL OUR_EXPR ERE PCRE [FILE_FOR_PEERS LOCALE]
  local peerfile=${5:-$log} loc=${6:-C}
  local to tg tp tq ho hg hp hq
  to=$(wall "$drv" lines "$2" "$log"); ho=$(cat "$tmp/out")
  # grep -E takes no ranges of Japanese characters in C.UTF-8: "n/a" then.
  if LC_ALL=$loc grep -q -E -e "$3" /dev/null 2>/dev/null; [ $? -le 1 ]; then
    tg=$(LC_ALL=$loc wall grep -c -E -e "$3" "$peerfile"); hg=$(cat "$tmp/out")
  else
    tg=n/a; hg=n/a
  fi
  tp=$(LC_ALL=$loc wall grep -c -P -e "$4" "$peerfile"); hp=$(cat "$tmp/out")
  if [ "$loc" = C ]; then
    tq=$(wall perl -ne "\$n++ if /$4/; END { print \$n + 0, qq(\\n) }" "$peerfile")
  else
    tq=$(wall perl -CSD -Mutf8 -ne "\$n++ if /$4/; END { print \$n + 0, qq(\\n) }" "$peerfile")
  fi
  hq=$(cat "$tmp/out")
  printf '%-30s %9s %9s %9s %9s   ratios %s %s %s; hits %s %s %s %s\n' "$1" \
    "$(mbs "$bytes" "$to")" "$(mbs "$bytes" "$tg")" "$(mbs "$bytes" "$tp")" "$(mbs "$bytes" "$tq")" \
    "$(ratio "$to" "$tg")" "$(ratio "$to" "$tp")" "$(ratio "$to" "$tq")" "$ho" "$hg" "$hp" "$hq"
}
lines 'literal' '/IllegalStateException/' 'IllegalStateException' 'IllegalStateException'
lines 'class-heavy' '/[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+ - - "[A-Z]+ \/[a-z\/]*\.cgi/' \
  '[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+ - - "[A-Z]+ /[a-z/]*\.cgi' \
  '[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+ - - "[A-Z]+ \/[a-z\/]*\.cgi'
lines 'anchored' '/^2023-11-14 2[23]:[0-9][0-9]/' '^2023-11-14 2[23]:[0-9][0-9]' '^2023-11-14 2[23]:[0-9][0-9]'
lines 'k: katakana run (peers UTF-8)' "$(printf '/[\x83\x40-\x83\x96]{4,}/k')" '[ァ-ヶ]{4,}' '[ァ-ヶ]{4,}' \
  "$corpus/app.log" C.UTF-8
