#!/bin/bash
# Times the 932 conversions against iconv (CP932 <-> UTF-16LE) on the first 1 MB of the
# shared Japanese corpus, side by side in one run, and prints the medians in MB/s (of
# Shift_JIS text) and the ratios ours/iconv.
# Usage: bench/codepage/run.sh CORPUS_DIR [BUILD_DIR]   (default build dir: build-bench)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
corpus=${1:-${YOROZU_CORPUS:-}}
if [ -z "$corpus" ]; then
  echo "usage: $0 CORPUS_DIR [BUILD_DIR]" >&2
  exit 2
fi
build=${2:-$root/build-bench}
if [ ! -f "$build/build.ninja" ]; then
  # The flags the component ships with (the default build type), no sanitizers.
  cmake -S "$root" -B "$build" -G Ninja -DYOROZU_SANITIZE=OFF >/dev/null
fi
cmake --build "$build" --target bench_codepage >/dev/null
json=$(mktemp)
log=$(mktemp)
trap 'rm -f "$json" "$log"' EXIT
if ! "$build/out/bench_codepage" "$corpus" --benchmark_repetitions=9 \
  --benchmark_report_aggregates_only=true --benchmark_out="$json" \
  --benchmark_out_format=json >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
python3 - "$json" <<'PY'
import json, sys
rows = {b["run_name"]: b["bytes_per_second"] / 1e6
        for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
def line(label, ours, peer=None):
    o = rows[ours]
    text = f"{label:<40} ours {o:8.1f} MB/s"
    if peer:
        p = rows[peer]
        text += f"   iconv {p:8.1f} MB/s   ours/iconv {o / p:5.2f}"
    print(text)
print("932 on 1 MB of Shift_JIS text (MB/s: 10^6 bytes of Shift_JIS per second), medians of 9 runs")
line("Shift_JIS -> UTF-16", "BM_Ours_SjisToUtf16", "BM_Iconv_SjisToUtf16")
line("UTF-16 -> Shift_JIS", "BM_Ours_Utf16ToSjis", "BM_Iconv_Utf16ToSjis")
line("Shift_JIS -> UTF-16, count then convert", "BM_Ours_SjisToUtf16_CountThenConvert")
PY
