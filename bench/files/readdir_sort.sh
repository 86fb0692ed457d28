#!/usr/bin/env bash
# ReadDir of a directory of 100 000 files and Sort of 1 000 000 strings, timed side by
# side with ls -f, ls and LC_ALL=C sort in one run: each command runs RUNS times with
# its output to /dev/null; the medians and the ratios to ours are printed.
#
#   bench/files/readdir_sort.sh BUILD_DIR [WORK_DIR] [RUNS]
set -euo pipefail
build=${1:?usage: readdir_sort.sh BUILD_DIR [WORK_DIR] [RUNS]}
work=${2:-$(mktemp -d /tmp/yz-bench-files-XXXXXX)}
runs=${3:-5}
bench=$build/out/files_bench
[ -x "$bench" ] || { echo "build $bench first (cmake --build $build --target files_bench)" >&2; exit 1; }
mkdir -p "$work"

dir=$work/dir
if [ ! -d "$dir" ]; then
  mkdir -p "$dir"
  (cd "$dir" && seq -f 'file%06g.txt' 100000 | xargs touch)
fi
lines=$work/lines.txt
if [ ! -f "$lines" ]; then
  awk 'BEGIN { srand(7); for (i = 0; i < 1000000; i++) { n = 8 + int(rand() * 32); s = "";
       for (j = 0; j < n; j++) s = s sprintf("%c", 33 + int(rand() * 94)); print s } }' > "$lines"
fi

# median_ms CMD...: runs the command $runs times, prints the median wall time in ms.
median_ms() {
  local times=()
  for ((r = 0; r < runs; r++)); do
    local t0 t1
    t0=$(date +%s%N)
    "$@" > /dev/null 2>&1
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

# The method's own time (inside the process), median of the runs.
method_ms() {
  for ((r = 0; r < runs; r++)); do "$@" 2>&1 >/dev/null | awk '/method_ms/ { print $2 }'; done |
    sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

# Same results first: the order must agree with the peers.
cmp <("$bench" readdir "$dir/*" 2>/dev/null) <(cd "$dir" && LC_ALL=C ls) || { echo "ReadDir differs from ls" >&2; exit 1; }
cmp <("$bench" sort "$lines" 2>/dev/null) <(LC_ALL=C sort "$lines") || { echo "Sort differs from sort" >&2; exit 1; }

readdir=$(median_ms "$bench" readdir "$dir/*")
readdir_method=$(method_ms "$bench" readdir "$dir/*")
lsf=$(median_ms ls -f "$dir")
ls=$(median_ms ls "$dir")
lsc=$(median_ms env LC_ALL=C ls "$dir")
sortours=$(median_ms "$bench" sort "$lines")
sort_method=$(method_ms "$bench" sort "$lines")
sortc=$(median_ms env LC_ALL=C sort "$lines")
sortc1=$(median_ms env LC_ALL=C sort --parallel=1 "$lines")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
echo "medians of $runs runs, wall time of whole processes (ms); ratio = peer / ours"
printf '%-44s %8s %8s\n' "command" "ms" "ratio"
printf '%-44s %8s %8s\n' "ReadDir 100000 files (files_bench)" "$readdir" "1.00"
printf '%-44s %8s\n' "  of which the ReadDir call itself" "$readdir_method"
printf '%-44s %8s %8s\n' "ls -f" "$lsf" "$(ratio "$lsf" "$readdir")"
printf '%-44s %8s %8s\n' "ls (locale ${LANG:-C})" "$ls" "$(ratio "$ls" "$readdir")"
printf '%-44s %8s %8s\n' "LC_ALL=C ls" "$lsc" "$(ratio "$lsc" "$readdir")"
printf '%-44s %8s %8s\n' "Sort 1000000 strings (files_bench)" "$sortours" "1.00"
printf '%-44s %8s\n' "  of which the Sort call itself" "$sort_method"
printf '%-44s %8s %8s\n' "LC_ALL=C sort" "$sortc" "$(ratio "$sortc" "$sortours")"
printf '%-44s %8s %8s\n' "LC_ALL=C sort --parallel=1" "$sortc1" "$(ratio "$sortc1" "$sortours")"
