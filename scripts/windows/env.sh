# shellcheck shell=bash disable=SC2034
# Sourced by scripts/windows.sh and the Windows tests: the folders of the 64-bit Windows
# build, the cross tools, pkg-config over the build's own prefix, and a private Wine.
#   WIN_TOP     the tree            WIN_BUILD   build-win64/ (WIN_BUILD overrides)
#   WIN_PREFIX  the libraries' install prefix (headers, import libraries, .pc files)
#   WIN_OUT     the folder that is the whole install: every DLL the component loads
#   WIN_HOST    x86_64-w64-mingw32; WIN_CC / WIN_CXX the posix-thread gcc and g++
# win_wine CMD... runs a program in the build's own WINEPREFIX, made on first use.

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

# Wine: a private prefix, no debug chatter, no Mono or Gecko installer prompt.
export WINEPREFIX=$WIN_BUILD/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

# The Windows form of a Unix path (Wine's drive Z: is /).
win_path() {
  local p=${1//\//\\}
  echo "Z:$p"
}

win_wine() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wine wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  wine "$@"
}
