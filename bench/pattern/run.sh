#!/usr/bin/env bash
# The pattern methods beside grep and perl, in one run, on the shared corpus:
#   bench/pattern/run.sh CORPUS_DIR [BUILD_DIR] [RUNS]
# FGrep on the 100 MB Shift_JIS log against grep -E, grep -P and perl -ne (whole
# processes, output written to a file); Replace (s///g) and Split on 10 MB of the log
# against perl (the operation alone, timed inside perl); StrConv wide and narrow on
# 10 MB of Japanese text. Ours go through the component late bound, conversions of
# the arguments and results included. Prints medians, MB/s and ratios.
set -euo pipefail
corpus=${1:?usage: run.sh CORPUS_DIR [BUILD_DIR] [RUNS]}
build=${2:-$(dirname "$0")/../../build}
runs=${3:-5}
driver=$build/out/yzpattern_bench
log=$corpus/app.sjis.log
[ -f "$log" ] || { echo "corpus not ready: $log missing (bash /work/shared/bench/japanese-corpus.sh $corpus)" >&2; exit 1; }
[ -x "$driver" ] || { echo "build first: $driver missing" >&2; exit 1; }
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 10 MB inputs cut at a line end.
head -c 10000000 "$log" | sed '$d' > "$work/log10"
head -c 10000000 "$corpus/ja.sjis" | sed '$d' > "$work/ja10"

size() { stat -c %s "$1"; }
# median of the wall times (seconds) of running "$@" $runs times, output to a file
median_of() {
  local t=()
  for ((i = 0; i < runs; i++)); do
    local s e
    s=$(date +%s.%N)
    "$@" > "$work/out"
    e=$(date +%s.%N)
    t+=("$(awk -v s="$s" -v e="$e" 'BEGIN {printf "%.6f", e - s}')")
  done
  printf '%s\n' "${t[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}
mbs() { echo "$1 $2" | awk '{printf "%8.1f", $1 / 1e6 / $2}'; }
ratio() { echo "$1 $2" | awk '{printf "%6.2f", $2 / $1}'; }  # ours/peer speed
row() {  # label bytes seconds [peer_seconds]
  printf '  %-34s %8.4f s %s MB/s' "$1" "$3" "$(mbs "$2" "$3")"
  [ $# -ge 4 ] && printf '   ours/peer speed %s' "$(ratio "$3" "$4")"
  echo
}

echo "FGrep on $(basename "$log") ($(size "$log") bytes), median of $runs"
fgrep_case() {  # name pattern
  local name=$1 pat=$2 ours hits
  read -r ours hits < <("$driver" fgrep "$log" "/$pat/" "$runs")
  local ge gp pl
  ge=$(median_of grep -a -E "$pat" "$log")
  gp=$(median_of grep -a -P "$pat" "$log")
  pl=$(median_of perl -ne "print if /$pat/" "$log")
  local n
  n=$(grep -a -c -P "$pat" "$log")
  echo " $name: /$pat/  ($hits hits; grep -P finds $n)"
  row "FGrep (ours)" "$(size "$log")" "$ours"
  printf '  %-34s %8.4f s %s MB/s   ours/peer speed %s\n' "grep -E" "$ge" "$(mbs "$(size "$log")" "$ge")" "$(ratio "$ours" "$ge")"
  printf '  %-34s %8.4f s %s MB/s   ours/peer speed %s\n' "grep -P" "$gp" "$(mbs "$(size "$log")" "$gp")" "$(ratio "$ours" "$gp")"
  printf '  %-34s %8.4f s %s MB/s   ours/peer speed %s\n' "perl -ne" "$pl" "$(mbs "$(size "$log")" "$pl")" "$(ratio "$ours" "$pl")"
}
fgrep_case literal 'ERROR'
fgrep_case class '\[worker-1[0-9]\] 10\.[0-9]+\.[0-9]+\.[0-9]+ .*" 50[0-9] '
fgrep_case anchored '^2023-11-1[45] 0[0-9]:'

# perl timing of one operation on the whole text: median of $runs, in seconds
perl_time() {  # file code ($s holds the text, $t a fresh copy)
  perl -MTime::HiRes=time -e '
    open my $f, "<:raw", $ARGV[0] or die; local $/; my $s = <$f>;
    my @t; my $n;
    for (1 .. $ARGV[1]) { my $t = $s; my $t0 = time; '"$2"'; push @t, time - $t0 }
    @t = sort { $a <=> $b } @t; printf "%.6f %d\n", $t[int($#t / 2)], $n;' "$1" "$runs"
}

echo
echo "Replace and Split on 10 MB of the log ($(size "$work/log10") bytes), median of $runs"
for c in 's/worker/WORKER/g' 's/(\d+)ms/$1 msec/g' 's/\b(\d+)\.(\d+)\.(\d+)\.(\d+)\b/$4.$3.$2.$1/g'; do
  read -r ours _ < <("$driver" replace "$work/log10" "$c" "$runs")
  read -r pl _ < <(perl_time "$work/log10" "\$n = (\$t =~ $c)")
  echo " Replace $c"
  row "Replace (ours) / perl s///g" "$(size "$work/log10")" "$ours" "$pl"
  row "perl" "$(size "$work/log10")" "$pl"
done
for c in '/ /' '/\s+/' '/,|\s+/' '/"/' '/(\d+)ms/'; do
  read -r ours pieces < <("$driver" split "$work/log10" "$c" "$runs")
  read -r pl n < <(perl_time "$work/log10" "my @a = split $c, \$t; \$n = @a")
  echo " Split $c  ($pieces pieces; perl $n)"
  row "Split (ours) / perl split" "$(size "$work/log10")" "$ours" "$pl"
  row "perl" "$(size "$work/log10")" "$pl"
done

echo
echo "StrConv on 10 MB of Japanese text ($(size "$work/ja10") bytes), median of $runs"
for c in 4:wide 8:narrow 16:katakana 3:capitalise; do
  read -r ours _ < <("$driver" strconv "$work/ja10" "${c%%:*}" "$runs")
  row "StrConv ${c#*:} (${c%%:*})" "$(size "$work/ja10")" "$ours"
done
