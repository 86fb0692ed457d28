#!/bin/sh
# check_idl.sh WRITE_IDL WIDL STDOLE2_DIR WORKDIR: the IDL written from the tables goes
# through widl (a type library and a header), and the C++ interfaces of widl's header
# have exactly the tables' members in the tables' order with their parameters: the
# vtables an early-bound client compiles against are the component's own.
# Exit 77 (skipped) without widl or stdole2.tlb, except under CI=true.
set -eu
write_idl=$1 widl=$2 stdole=$3 work=$4
if [ -z "$widl" ] || [ ! -x "$widl" ] || [ -z "$stdole" ] || [ ! -f "$stdole/stdole2.tlb" ]; then
  echo "widl (mingw-w64-tools) or Wine's stdole2.tlb (libwine) is missing"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
rm -rf "$work" && mkdir -p "$work" && cd "$work"
"$write_idl" yorozu.idl members.txt
"$widl" --win64 -L "$stdole" -t -o yorozu.tlb -h -H yorozu_h.h yorozu.idl
[ -s yorozu.tlb ] || { echo "widl wrote no type library"; exit 1; }

# "IFACE METHOD PARAM..." per member, from the listing of the tables...
awk '
  /^interface / { iface = $2; next }
  /^  [0-9]/ {
    name = $3
    if ($2 == "propget") name = "get_" name
    if ($2 == "propput") name = "put_" name
    params = $0
    sub(/^[^(]*"[^"]*" \(/, "", params); sub(/\)$/, "", params)
    line = iface " " name
    n = split(params, p, ", ")
    for (i = 1; i <= n; i++) { split(p[i], w, " "); sub(/=.*/, "", w[3]); line = line " " w[3] }
    print line
  }' members.txt >expected.txt
# ... and from the C++ interfaces of widl's header (a put's value under the listing's name).
awk '
  /^MIDL_INTERFACE\(/ { getline; iface = $1; keep = (iface == "IYorozu" || iface == "ISocket" || iface == "IFTP"); next }
  keep && /virtual .*STDMETHODCALLTYPE/ {
    name = $0; sub(/^.*STDMETHODCALLTYPE /, "", name); sub(/\(.*/, "", name)
    line = iface " " name; inm = 1
    if ($0 ~ /\) = 0;/) { print line; inm = 0 }
    next
  }
  keep && inm {
    text = $0; sub(/\) = 0;.*/, "", text); sub(/,.*/, "", text); sub(/ = .*/, "", text)
    n = split(text, ws, " "); w = ws[n]; sub(/^\*/, "", w)
    if (w != "" && w != "=") line = line " " (name ~ /^put_/ ? "(value)" : w)
    if ($0 ~ /\) = 0;/) { print line; inm = 0 }
    next
  }
  /^};/ { keep = 0 }' yorozu_h.h >header.txt
if ! diff -u expected.txt header.txt; then
  echo "widl's interfaces differ from the tables (- tables, + widl's header)"
  exit 1
fi
echo "$(wc -l <expected.txt) members in widl's vtables as in the tables"
