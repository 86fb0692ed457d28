#!/bin/sh
# wine-run.sh PROGRAM [ARG...]: runs a cross-built program under Wine, as CTest's
# emulator of the Windows build (scripts/windows/toolchain.cmake): in a prefix of its own
# (build-win64/wineprefix-unit, made at first use), with no debug chatter and no Mono or
# Gecko prompt, the ANSI code page 932 (ja_JP.UTF-8, locale.sh), and build-win64/out (the
# component's and the libraries' DLLs) on the DLL path. WIN_BUILD moves build-win64/,
# YZ_WINEPREFIX the prefix. The exit status is the program's.
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${WIN_BUILD:-$top/build-win64}
export WINEPREFIX="${YZ_WINEPREFIX:-$build/wineprefix-unit}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
. "$top/scripts/windows/locale.sh"
yz_wine_locale "$build"
export WINEPATH="Z:$(printf '%s' "$build/out" | tr / '\\')"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # CTest starts several at once: one makes the prefix, the others wait for it.
  mkdir -p "$WINEPREFIX"
  flock "$WINEPREFIX/.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] ||
    { wine wineboot -i >/dev/null 2>&1; wineserver -w; }'
fi
exec wine "$@"
