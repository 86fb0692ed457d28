#!/bin/sh
# part.sh LD READELF OBJCOPY OUT OBJECT...: links one folder's objects into the relocatable
# object OUT and makes its hidden definitions local, so that no other folder can link
# them. Weak ones (inline functions, template instances, type information: each folder
# has its own copy anyway) stay global, for the linker to merge as usual; a local copy
# left in a group that the linker drops for another folder's would break the link.
set -eu
ld=$1 readelf=$2 objcopy=$3 out=$4
shift 4
"$ld" -r -o "$out" "$@"
"$readelf" -sW "$out" |
  awk '$5 == "GLOBAL" && $6 == "HIDDEN" && $7 != "UND" { print $8 }' > "$out.local"
# (objcopy fails on an empty list.)
if [ -s "$out.local" ]; then
  "$objcopy" --localize-symbols="$out.local" "$out"
fi
