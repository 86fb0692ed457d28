#!/bin/bash
# The same calls through the Linux host and through JScript under Wine, on one machine in
# one interleaved run: each row's two sides take turns, RUNS times (default 3), and the
# medians of the wall times are printed (whole processes: the host's start-up, or
# cscript's under Wine, is in each figure; the "start-up" row shows it alone).
#
#   bash bench/wine-host.sh BUILD WIN_OUT      e.g. build build-win64/out
#
# Rows: Kconv (detection, and Shift_JIS to UTF-8) of the corpus' 83 MB Shift_JIS text,
# KconvFile of it to UTF-8, FGrep of the 100 MB log, Sort of 1 000 000 strings (the time
# Sort itself returns; through the Python module on Linux and VBScript under Wine, as
# neither the host's command line nor JScript can pass the array by reference), MD5 of
# the 100 MB log. CORPUS (default /work/corpus) holds the files. yorozu.dll is
# registered in a private Wine prefix for the run, which is removed at the end.
set -euo pipefail
build=$(cd "${1:?BUILD}" && pwd)
win_out=$(cd "${2:?WIN_OUT}" && pwd)
C=${CORPUS:-/work/corpus}
RUNS=${RUNS:-3}
H=$build/out/yorozu
[ -x "$H" ] || H=$build/yorozu
[ -f "$win_out/yorozu.dll" ] || { echo "no $win_out/yorozu.dll" >&2; exit 1; }
W=$(mktemp -d)
export YOROZU_REGISTRY=$W/registry YOROZU_SYSTEM_REGISTRY=$W/no-system-registry
"$H" register >/dev/null
# shellcheck source=../scripts/windows/env.sh
. "$(dirname "$0")/../scripts/windows/env.sh"
win_wine_env "$W/wineprefix"
cleanup() {
  wine regsvr32 /s /u "$(winpath "$win_out/yorozu.dll")" >/dev/null 2>&1 || true
  wineserver -k 2>/dev/null || true
  rm -rf "$W"
}
trap cleanup EXIT
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
jsstr() { printf '"%s"' "$(printf '%s' "$1" | sed 's/\\/\\\\/g')"; }

win_wine_boot
wineserver -p # one server for the run: no server start-up inside the figures
wine regsvr32 /s "$(winpath "$win_out/yorozu.dll")"

# 1 000 000 strings of 12 to 20 letters, the same each run.
/usr/bin/python3 - "$W/strings.txt" <<'PY'
import random, sys
rng = random.Random(7)
with open(sys.argv[1], "w") as f:
    for _ in range(1000000):
        f.write("".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(12, 20))) + "\n")
PY

# A JScript file per row: BODY is the statement, the script prints its result and "end".
js() {
  local name=$1 body=$2
  # (Wine 8's typeof throws for an array variant: such a result is printed as "array".)
  printf 'var y = new ActiveXObject("Yorozu");\r\nvar r = %s;\r\ntry { WScript.Echo(String(r)); } catch (e) { WScript.Echo("array"); }\r\nWScript.Echo("end");\r\n' \
    "$body" >"$W/$name.js"
}
js startup 'y.CodePage'
js detect "y.Kconv(y.BinaryRead($(jsstr "$(winpath "$C/ja.sjis")")), 0)"
js kconv "y.Kconv(y.BinaryRead($(jsstr "$(winpath "$C/ja.sjis")")), 5, 1)"
js kconvfile "y.KconvFile($(jsstr "$(winpath "$C/ja.sjis")"), $(jsstr "$(winpath "$W/kf.win")"), 5, 1)"
js fgrep "new VBArray(y.FGrep($(jsstr "$(winpath "$C/app.sjis.log")"), \"/ERROR/\", 2147483647)).ubound() + 1"
js md5 "y.MD5($(jsstr "$(winpath "$C/app.log")"), 1)"
printf 'Set y = CreateObject("Yorozu")\r\nSet fso = CreateObject("Scripting.FileSystemObject")\r\na = y.Split("/\\n/", fso.OpenTextFile("%s").ReadAll())\r\nr = y.Sort(a, 0, 0, 0)\r\nWScript.Echo r\r\nWScript.Echo "end"\r\n' \
  "$(winpath "$W/strings.txt")" >"$W/sort.vbs"

# time_of CMD...: the wall seconds of one run (its output checked by the caller).
time_of() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >"$W/last.out" 2>"$W/last.err" || { cat "$W/last.err" >&2; return 1; }
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

host_sort() {
  PYTHONPATH=$build/out/python /usr/bin/python3 -c '
import sys, yorozu
y = yorozu.Dispatch("Yorozu")
a = open(sys.argv[1]).read().split("\n")[:-1]
print(y.Sort(a, 0, 0, 0)[0])' "$W/strings.txt"
}

declare -A host_cmd wine_cmd label
rows=(startup detect kconv kconvfile fgrep sort md5)
label[startup]="start-up and CodePage"
label[detect]="Kconv detection, 83 MB Shift_JIS"
label[kconv]="Kconv Shift_JIS to UTF-8, 83 MB"
label[kconvfile]="KconvFile Shift_JIS to UTF-8, 83 MB"
label[fgrep]="FGrep /ERROR/, 100 MB log"
label[sort]="Sort of 1 000 000 strings (ms Sort returns)"
label[md5]="MD5 of a 100 MB file"
host_cmd[startup]="$H call Yorozu CodePage"
host_cmd[detect]="$H call Yorozu Kconv @$C/ja.sjis i:0"
host_cmd[kconv]="$H call -o $W/k.host Yorozu Kconv @$C/ja.sjis i:5 i:1"
host_cmd[kconvfile]="$H call Yorozu KconvFile $C/ja.sjis $W/kf.host i:5 i:1"
host_cmd[fgrep]="$H call Yorozu FGrep $C/app.sjis.log /ERROR/ i:2147483647"
host_cmd[md5]="$H call Yorozu MD5 $C/app.log i:1"

declare -A host_t wine_t host_out wine_out
for _ in $(seq "$RUNS"); do
  for r in "${rows[@]}"; do
    if [ "$r" = sort ]; then
      host_sort >"$W/last.out"
      host_t[$r]+="$(head -1 "$W/last.out") "
      wine cscript //nologo "$(winpath "$W/sort.vbs")" >"$W/last.out" 2>/dev/null
      grep -q '^end' "$W/last.out" || { echo "sort.vbs did not end" >&2; exit 1; }
      wine_t[$r]+="$(head -1 "$W/last.out" | tr -d '\r') "
      continue
    fi
    # shellcheck disable=SC2086
    host_t[$r]+="$(time_of ${host_cmd[$r]}) "
    if [ "$r" = fgrep ]; then host_out[$r]=$(wc -l <"$W/last.out"); else host_out[$r]=$(cat "$W/last.out"); fi
    wine_t[$r]+="$(time_of wine cscript //nologo "$(winpath "$W/$r.js")") "
    grep -q '^end' "$W/last.out" || { echo "$r.js did not end: $(cat "$W/last.out")" >&2; exit 1; }
    wine_out[$r]=$(head -1 "$W/last.out" | tr -d '\r')
  done
done

# The two sides' results agree: the same scalar (a count for FGrep), the same file.
for r in startup detect fgrep md5 kconvfile; do
  [ "${host_out[$r]}" = "${wine_out[$r]}" ] ||
    { echo "$r: the host gave '${host_out[$r]}', JScript '${wine_out[$r]}'" >&2; exit 1; }
done
cmp -s "$W/kf.host" "$W/kf.win" || { echo "KconvFile: the two outputs differ" >&2; exit 1; }
printf '%-46s %12s %12s %7s\n' "row (median of $RUNS)" "Linux host" "JScript/Wine" "ratio"
for r in "${rows[@]}"; do
  h=$(tr ' ' '\n' <<<"${host_t[$r]}" | grep . | median)
  w=$(tr ' ' '\n' <<<"${wine_t[$r]}" | grep . | median)
  unit=s
  [ "$r" = sort ] && unit=ms
  printf '%-46s %10.3f %s %10.3f %s %7.2f\n' "${label[$r]}" "$h" "$unit" "$w" "$unit" \
    "$(echo "if ($h > 0) $w / $h else 0" | bc -l)"
done
