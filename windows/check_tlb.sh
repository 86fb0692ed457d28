#!/bin/sh
# check_tlb.sh EMULATOR LISTER TLB LISTING [DLL]: reads the compiled type library back
# with Windows' own LoadTypeLibEx and ITypeInfo (LISTER, typelib_listing.exe, run by
# EMULATOR: Wine) and compares it with the listing write_idl made from the tables:
# names, DISPIDs, vtable slots, parameters and their defaults, help strings. With DLL,
# the library embedded in it as TYPELIB 1 too. The help strings are in code page 932,
# the system code page the component is built for (EMULATOR, scripts/windows/wine-run.sh,
# gives Wine that code page).
set -eu
emulator=$1 lister=$2 tlb=$3 listing=$4 dll=${5:-}
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
status=0
for file in "$tlb" $dll; do
  got=$(mktemp)
  if ! $emulator "$lister" "$(winpath "$file")" >"$got"; then
    echo "$file: cannot be read back"
    status=1
  elif diff -u "$listing" "$got"; then
    echo "$file: $(grep -c '^  ' "$got") members as in the tables"
  else
    echo "$file: the type library differs from the tables (- tables, + read back)"
    status=1
  fi
  rm -f "$got"
done
exit $status
