#!/bin/bash
# wine-run.sh PROGRAM [ARG...]: runs a cross-built program under Wine, as CTest's
# emulator of the Windows build (scripts/windows/toolchain.cmake): in a prefix of its own
# (build-win64/wineprefix-unit, made at first use), with Wine's settings of env.sh
# (win_wine_env: the ANSI code page 932, no debug chatter, no Mono or Gecko prompt), and
# build-win64/out (the component's and the libraries' DLLs) on the DLL path. WIN_BUILD
# moves build-win64/, YZ_WINEPREFIX the prefix. The exit status is the program's.
set -eu
# shellcheck source=env.sh
. "$(dirname "$0")/env.sh"
win_wine_env "${YZ_WINEPREFIX:-$WIN_BUILD/wineprefix-unit}"
export WINEPATH
WINEPATH=$(win_path "$WIN_OUT")
# CTest starts several at once: one makes the prefix, the others wait for it.
win_wine_boot
exec wine "$@"
