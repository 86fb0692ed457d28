#!/bin/bash
# Builds the foundation of the 64-bit Windows build: installs the cross tools and Wine,
# builds the libraries the component uses from Debian's own source packages for
# x86_64-w64-mingw32 into build-win64/prefix (each cached by version under
# build-win64/deps/), gathers every DLL they need into build-win64/out/, checks that each
# imports only DLLs of that folder and Windows' own, and runs the smoke test under Wine.
# Needs root or sudo for apt-get. WIN_BUILD moves build-win64/; WIN_JOBS sets the jobs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=windows/env.sh
. "$here/windows/env.sh"
# shellcheck source=windows/deps.sh
. "$here/windows/deps.sh"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# 1. The tools, from Debian, only what is missing.
tools=(mingw-w64 mingw-w64-tools libz-mingw-w64-dev wine wine64 meson ninja-build
  pkg-config autoconf automake libtool autopoint gettext gtk-doc-tools dpkg-dev xz-utils
  python3 perl make)
missing=()
for pkg in "${tools[@]}"; do
  [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" = "install ok installed" ] ||
    missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1 || {
    $sudo apt-get update >/dev/null
    $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
  }
fi

# 2. The libraries, in the order they need each other; OpenSSL (the longest, needing
# none of the others) alongside.
renice -n 10 -p $$ >/dev/null
mkdir -p "$WIN_DEPS" "$WIN_PREFIX" "$WIN_OUT"
t0=$SECONDS
apt_sources
fetch_sources libffi gettext pcre2 glib2.0 gmime openssl curl
: >"$WIN_DEPS/times.txt"
dep openssl openssl bin/libssl-3-x64.dll >"$WIN_DEPS/openssl.out" 2>&1 &
openssl_pid=$!
trap 'wait 2>/dev/null' EXIT # a failure above leaves no build behind
dep libffi  libffi  bin/libffi-8.dll
dep intl    gettext bin/libintl-8.dll
dep pcre2   pcre2   bin/libpcre2-8-0.dll
dep glib    glib2.0 bin/libglib-2.0-0.dll  libffi intl pcre2
dep gmime   gmime   include/gmime-3.0/iconv.h glib
dep curl    curl    bin/libcurl-4.dll
openssl_rc=0
wait $openssl_pid || openssl_rc=$?
cat "$WIN_DEPS/openssl.out"
[ $openssl_rc -eq 0 ] || exit 1
echo "libraries, $((SECONDS - t0)) s in all (seconds each; 0 = cached):"
column -t "$WIN_DEPS/times.txt" | sed 's/^/  /'

# 3. The install folder: the libraries' DLLs and every DLL they load.
gather_out
check_imports

# 4. One small program per library, run under Wine.
bash "$here/windows/smoke.sh"
