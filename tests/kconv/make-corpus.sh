#!/bin/bash
# Builds a corpus of real Japanese text from the Debian package manpages-ja (its
# Japanese manual pages, roff source in UTF-8) in OUTDIR:
#   ja.utf8 ja.sjis ja.eucjp ja.jis ja.utf16le
# The same text in each code, converted with glibc iconv (CP932, EUC-JP-MS,
# ISO-2022-JP, UTF-16LE). Only lines that CP932 and ISO-2022-JP both hold unchanged
# are kept: ASCII and JIS X 0208 with the mapping the two share.
#
#   make-corpus.sh OUTDIR [BYTES]     (BYTES of manual pages to start from, default 6 MB)
#
# Exits 77 (skipped) when the package or iconv is missing:
#   apt-get install -y manpages-ja nkf
set -euo pipefail
out=${1:?usage: make-corpus.sh OUTDIR [BYTES]}
limit=${2:-6000000}
src=/usr/share/man/ja
if [ ! -d "$src" ] || ! command -v iconv >/dev/null; then
  echo "make-corpus.sh: needs manpages-ja and iconv" >&2
  exit 77
fi
export LC_ALL=C
mkdir -p "$out"
cd "$out"
[ -s ja.utf8 ] && [ -s ja.utf16le ] && exit 0  # built before

# The pages in a fixed order; cut at a line boundary.
{ find "$src" -name '*.gz' | sort | xargs zcat -f 2>/dev/null | head -c "$limit" || true; } > raw.part
sed '$d' raw.part > raw.utf8
rm -f raw.part
[ -s raw.utf8 ] || { echo "make-corpus.sh: no text in $src" >&2; exit 1; }

# Lines that survive both codes unchanged (iconv -c drops what a code cannot hold,
# never a line end, so the lines stay aligned).
{ iconv -c -f UTF-8 -t CP932 raw.utf8 || true; } | iconv -f CP932 -t UTF-8 > via-cp932
{ iconv -c -f UTF-8 -t ISO-2022-JP raw.utf8 || true; } | iconv -f ISO-2022-JP -t UTF-8 > via-jis
awk 'FILENAME == ARGV[1] { a[FNR] = $0; next }
     FILENAME == ARGV[2] { b[FNR] = $0; next }
     a[FNR] == $0 && b[FNR] == $0' via-cp932 via-jis raw.utf8 > ja.utf8.tmp
rm -f via-cp932 via-jis raw.utf8

iconv -f UTF-8 -t CP932 ja.utf8.tmp > ja.sjis
iconv -f UTF-8 -t EUC-JP-MS ja.utf8.tmp > ja.eucjp
iconv -f UTF-8 -t ISO-2022-JP ja.utf8.tmp > ja.jis
iconv -f UTF-8 -t UTF-16LE ja.utf8.tmp > ja.utf16le
mv ja.utf8.tmp ja.utf8
ls -l "$out" >&2
