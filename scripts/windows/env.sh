# shellcheck shell=bash disable=SC2034
# Sourced by scripts/windows.sh and the Windows tests: the folders of the 64-bit Windows
# build, the cross tools, pkg-config over the build's own prefix, and a private Wine.
#   WIN_TOP     the tree            WIN_BUILD   build-win64/ (WIN_BUILD overrides)
#   WIN_PREFIX  the libraries' install prefix (headers, import libraries, .pc files)
#   WIN_OUT     the folder that is the whole install: every DLL the component loads
#   WIN_HOST    x86_64-w64-mingw32; WIN_CC / WIN_CXX the posix-thread gcc and g++
# win_wine_env PREFIX  exports Wine's settings for PREFIX (below); every Wine run of the
#                      build and its tests takes them, tests/script/wine.py too
# win_wine_boot        makes $WINEPREFIX at first use and checks its code page: 932
# win_wine CMD...      runs a program in the build's own prefix (build-win64/wineprefix)

WIN_TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WIN_BUILD=${WIN_BUILD:-$WIN_TOP/build-win64}
WIN_PREFIX=$WIN_BUILD/prefix
WIN_OUT=$WIN_BUILD/out
WIN_DEPS=$WIN_BUILD/deps
WIN_HOST=x86_64-w64-mingw32
# The posix threading model: C++ code gets std::thread and std::mutex (the win32 model
# of gcc 12 has neither). C libraries built with it import nothing more than with win32.
WIN_CC=$WIN_HOST-gcc-posix
WIN_CXX=$WIN_HOST-g++-posix
# Where Debian's mingw-w64 packages keep theirs (zlib).
WIN_SYSROOT=/usr/$WIN_HOST
# Jobs: every core, at low priority (the machine is shared). WIN_JOBS overrides.
WIN_JOBS=${WIN_JOBS:-$(nproc)}

# pkg-config sees only the Windows libraries: the prefix, then Debian's mingw ones.
export PKG_CONFIG_LIBDIR=$WIN_PREFIX/lib/pkgconfig:$WIN_SYSROOT/lib/pkgconfig
unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR

# The Windows form of a Unix path (Wine's drive Z: is /).
win_path() {
  local p=${1//\//\\}
  echo "Z:$p"
}

# Wine with the prefix PREFIX, 64-bit, without debug chatter, Mono or Gecko installer
# prompts or a display, and with the ANSI code page 932. Wine takes its code pages from
# the glibc locale: ja_JP.UTF-8 gives 932 and UTF-8 Unix file names. Where the system
# has no such locale, LANG names it in vain (1252), and LC_ALL naming it gives 932 but
# leaves every file name outside ASCII unreachable: so one is compiled for the build
# then (win_japanese_locale), and LC_ALL is unset.
win_wine_env() {
  export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY LC_ALL
  export LANG=ja_JP.UTF-8
  win_japanese_locale
}

# Exports LOCPATH for a ja_JP.UTF-8 locale where the system has none: compiled once
# (about 1 s, localedef of the locales package) into build-win64/locale; callers
# running at once wait for the one that compiles it.
win_japanese_locale() {
  locale -a 2>/dev/null | grep -ix 'ja_JP\.utf-\?8' >/dev/null && return 0
  local dir=$WIN_BUILD/locale
  mkdir -p "$dir"
  (
    flock 9
    [ -f "$dir/ja_JP.UTF-8/LC_CTYPE" ] || localedef -i ja_JP -f UTF-8 "$dir/ja_JP.UTF-8" >/dev/null 2>&1 ||
      [ -f "$dir/ja_JP.UTF-8/LC_CTYPE" ]
  ) 9>"$dir/.lock" ||
    { echo "no ja_JP.UTF-8 locale for Wine (localedef failed: is the locales package installed?)" >&2; return 1; }
  export LOCPATH=$dir
}

# The ANSI code page Wine gives the programs of $WINEPREFIX.
win_code_page() {
  wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null |
    tr -d '\r' | awk '$1 == "ACP" { print $3 }'
}

# Makes $WINEPREFIX (after win_wine_env) at first use and checks that its ANSI code
# page is 932 (then .yz-code-page-932 in it says so); callers running at once wait for
# the one that makes it; no Wine server is left running. (The lock's descriptor is
# closed for Wine, whose server can outlive the command.)
win_wine_boot() {
  [ -f "$WINEPREFIX/.yz-code-page-932" ] && return 0
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    [ -f "$WINEPREFIX/.yz-code-page-932" ] && exit 0
    wine wineboot -i >/dev/null 2>&1 9>&-
    wineserver -w 9>&-
    acp=$(win_code_page 9>&-)
    wineserver -w 9>&-  # as after wineboot: no server left running
    [ "$acp" = 932 ] || { echo "the Wine prefix $WINEPREFIX has the ANSI code page ${acp:-(none)}, not 932" >&2; exit 1; }
    touch "$WINEPREFIX/.yz-code-page-932"
  ) 9>"$WINEPREFIX/.lock"
}

win_wine() {
  win_wine_env "$WIN_BUILD/wineprefix" && win_wine_boot && wine "$@"
}
