#!/bin/bash
# The 64-bit Windows build: installs the cross tools and Wine, builds the libraries the
# component uses from Debian's own source packages for x86_64-w64-mingw32 into
# build-win64/prefix (each cached by version under build-win64/deps/), cross-builds the
# component into build-win64/out/ (build-win64/cmake, scripts/windows/toolchain.cmake),
# gathers every DLL they need there, checks that each module imports only DLLs of that
# folder and Windows' own, runs the unit tests under Wine and the smoke test.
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
  python3 perl make cmake googletest)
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

# 3. The component, cross-built into the folder, with its unit tests.
t0=$SECONDS
cmake -S "$WIN_TOP" -B "$WIN_BUILD/cmake" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$WIN_TOP/scripts/windows/toolchain.cmake" -DWIN_BUILD="$WIN_BUILD" \
  -DYOROZU_WERROR=ON >"$WIN_BUILD/cmake.log" 2>&1 || { cat "$WIN_BUILD/cmake.log"; exit 1; }
nice cmake --build "$WIN_BUILD/cmake" -j "$WIN_JOBS"
echo "component, $((SECONDS - t0)) s"

# 4. The install folder: the component's modules, the libraries' DLLs and every DLL
# they load.
gather_out
check_imports

# 5. The unit tests that do not depend on Linux, under Wine (scripts/windows/wine-run.sh),
# and one small program per library.
if ! ctest --test-dir "$WIN_BUILD/cmake" -L unit -j 4 --output-on-failure >"$WIN_BUILD/unit.log" 2>&1; then
  cat "$WIN_BUILD/unit.log"
  exit 1
fi
grep 'tests passed' "$WIN_BUILD/unit.log" | sed 's/^/unit tests under Wine: /'
bash "$here/windows/smoke.sh"
