# shellcheck shell=bash
# Sourced by scripts/windows.sh after env.sh: builds the libraries from Debian's source
# packages for $WIN_HOST into $WIN_PREFIX, each in $WIN_DEPS/NAME-VERSION/ with a stamp.
#   apt_sources        a private apt configuration with the machine's Debian mirror as
#                      deb-src (the machine's own sources and lists are left alone)
#   fetch_sources PKG...  downloads the source packages into $WIN_DEPS/dl
#   dep NAME PKG WITNESS [DEP...]
#                      builds NAME from source package PKG with build_NAME (in
#                      NAME-VERSION/src, removed after a success), unless its
#                      stamp matches (version, recipe, and the stamps of the DEPs) and
#                      WITNESS (a path under the prefix) is there
#   gather_out         copies the DLLs the component loads and all they import into
#                      $WIN_OUT; check_imports fails if one imports a DLL from elsewhere

WIN_APT=$WIN_DEPS/apt

apt_get() {
  apt-get -o Dir::Etc::SourceList="$WIN_APT/sources.list" \
    -o Dir::Etc::SourceParts="$WIN_APT/sources.list.d" \
    -o Dir::State::Lists="$WIN_APT/lists" -o Dir::Cache="$WIN_APT/cache" \
    -o APT::Sandbox::User="$(id -un)" -q "$@"
}

# Prints the machine's Debian entries (deb822 .sources and one-line .list files) as
# one-line deb-src entries; other vendors' repositories are left out.
machine_debian_sources() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" { sub(/^deb +(\[[^]]*\] +)?/, ""); print }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'function flush() { if (types ~ /(^| )deb( |$)/ && enabled != "no")
                              for (i = 1; i <= ns; i++) for (j = 1; j <= nu; j++)
                                print u[j], s[i], comps
                            types = ""; enabled = ""; nu = ns = 0; comps = "" }
         /^[ \t]*$/ { flush(); next }
         /^#/ { next }
         tolower($1) == "types:" { $1 = ""; types = $0 }
         tolower($1) == "enabled:" { enabled = tolower($2) }
         tolower($1) == "uris:" { for (k = 2; k <= NF; k++) u[++nu] = $k }
         tolower($1) == "suites:" { for (k = 2; k <= NF; k++) s[++ns] = $k }
         tolower($1) == "components:" { $1 = ""; comps = substr($0, 2) }
         END { flush() }' "$f"
  done | awk '$1 ~ /^https?:\/\/[^\/]+\/debian(-security)?\/?$/'
}

apt_sources() {
  mkdir -p "$WIN_APT/sources.list.d" "$WIN_APT/lists/partial" \
    "$WIN_APT/cache/archives/partial" "$WIN_DEPS/dl"
  local entries
  entries=$(machine_debian_sources | sort -u)
  if [ -z "$entries" ]; then
    entries="http://deb.debian.org/debian bookworm main
http://deb.debian.org/debian bookworm-updates main
http://deb.debian.org/debian-security bookworm-security main"
  fi
  sed 's/^/deb-src /' <<<"$entries" >"$WIN_APT/sources.list.new"
  # Read the lists again when the entries changed or the lists are a day old.
  if ! cmp -s "$WIN_APT/sources.list.new" "$WIN_APT/sources.list" ||
    [ -z "$(find "$WIN_APT/lists" -maxdepth 1 -name '*Sources*' -mtime -1 -print -quit)" ]; then
    mv "$WIN_APT/sources.list.new" "$WIN_APT/sources.list"
    apt_get update >"$WIN_APT/update.log" 2>&1 || {
      # Offline with lists already read: build from what they name.
      if [ -n "$(find "$WIN_APT/lists" -maxdepth 1 -name '*Sources*' -print -quit)" ]; then
        echo "apt-get update failed, using the lists read before (see $WIN_APT/update.log)"
      else
        cat "$WIN_APT/update.log" >&2
        return 1
      fi
    }
  else
    rm -f "$WIN_APT/sources.list.new"
  fi
}

# Downloads the source packages named (apt-get skips what is there and checks it).
fetch_sources() {
  (cd "$WIN_DEPS/dl" && apt_get source --download-only "$@") >"$WIN_DEPS/fetch.log" 2>&1 || {
    cat "$WIN_DEPS/fetch.log" >&2
    return 1
  }
}

# ./configure for the cross build, into the prefix, shared libraries only.
win_configure() {
  ./configure --host="$WIN_HOST" --prefix="$WIN_PREFIX" --enable-shared --disable-static \
    CC="$WIN_CC" CXX="$WIN_CXX" CFLAGS="-O2" CPPFLAGS="-I$WIN_PREFIX/include" \
    LDFLAGS="-L$WIN_PREFIX/lib" "$@"
}

dep() {
  local name=$1 pkg=$2 witness=$3 d dsc ver dir key t0
  shift 3
  dsc=$(apt_get source --print-uris "$pkg" 2>/dev/null | awk '$2 ~ /\.dsc$/ { print $2 }')
  if [ -z "$dsc" ]; then
    echo "no source package $pkg in $WIN_APT/sources.list" >&2
    return 1
  fi
  ver=${dsc#"${pkg}_"}
  ver=${ver%.dsc}
  dir=$WIN_DEPS/$name-$ver
  # The recipe: its function, the shared helpers, and its files in scripts/windows/NAME/.
  key="$name $ver $({ declare -f "build_$name" win_configure win_meson_cross
    cat "$WIN_TOP/scripts/windows/$name"/* 2>/dev/null || true; } | sha256sum | cut -c1-12)"
  for d; do key+=" [$(cat "$WIN_DEPS/$d.stamp")]"; done
  if [ "$(cat "$dir/stamp" 2>/dev/null)" = "$key" ] && [ -e "$WIN_PREFIX/$witness" ]; then
    echo "$name $ver: cached"
    echo "$name $ver 0" >>"$WIN_DEPS/times.txt"
    cp "$dir/stamp" "$WIN_DEPS/$name.stamp"
    return 0
  fi
  echo "$name $ver: building (log: ${dir#"$WIN_TOP/"}/build.log)"
  t0=$SECONDS
  rm -rf "$WIN_DEPS/$name"-*/
  mkdir -p "$dir"
  (cd "$WIN_DEPS/dl" && apt_get source --download-only "$pkg") >"$dir/build.log" 2>&1
  dpkg-source -x "$WIN_DEPS/dl/$dsc" "$dir/src" >>"$dir/build.log" 2>&1
  # Not in a condition, so that errexit holds inside the recipe.
  local rc=0
  set +e
  (set -e; cd "$dir/src"; "build_$name") >>"$dir/build.log" 2>&1
  rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    tail -n 40 "$dir/build.log" >&2
    echo "$name $ver: build failed (log: $dir/build.log)" >&2
    return 1
  fi
  # What is installed is all a later run needs; the build tree goes (disk is shared).
  rm -rf "$dir/src"
  echo "$key" >"$dir/stamp"
  cp "$dir/stamp" "$WIN_DEPS/$name.stamp"
  echo "$name $ver $((SECONDS - t0))" >>"$WIN_DEPS/times.txt"
}

build_libffi() {
  win_configure --disable-docs --disable-multi-os-directory
  make -j"$WIN_JOBS"
  make install
}

# Only the library of gettext-runtime: GLib needs libintl even without translations.
build_intl() {
  cd gettext-runtime
  win_configure --disable-java --disable-csharp --disable-libasprintf --disable-c++ \
    --enable-threads=windows --without-libiconv-prefix --without-libintl-prefix
  make -C intl -j"$WIN_JOBS"
  make -C intl install
}

# The component matches UTF-8 and UTF-32 text; 16-bit units are wchar_t on Windows.
build_pcre2() {
  win_configure --enable-pcre2-16 --enable-pcre2-32 --enable-jit \
    --disable-pcre2grep-libz --disable-pcre2grep-libbz2
  make -j"$WIN_JOBS"
  make install
}

# A meson cross file for the prefix (Debian's meson 1.0 names the tool "pkgconfig").
win_meson_cross() {
  cat >"$1" <<CROSS
[binaries]
c = '$WIN_CC'
cpp = '$WIN_CXX'
ar = '$WIN_HOST-ar'
strip = '$WIN_HOST-strip'
windres = '$WIN_HOST-windres'
pkgconfig = 'pkg-config'

[properties]
pkg_config_libdir = ['$WIN_PREFIX/lib/pkgconfig', '$WIN_SYSROOT/lib/pkgconfig']

[built-in options]
c_args = ['-I$WIN_PREFIX/include']
c_link_args = ['-L$WIN_PREFIX/lib']
cpp_args = ['-I$WIN_PREFIX/include']
cpp_link_args = ['-L$WIN_PREFIX/lib']

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
CROSS
}

# GLib brings g_iconv (its own iconv over Windows' code pages) for GMime.
build_glib() {
  win_meson_cross cross.ini
  meson setup _build --cross-file cross.ini --prefix="$WIN_PREFIX" --libdir=lib \
    --buildtype=release --wrap-mode=nodownload -Dnls=disabled -Dtests=false \
    -Dinstalled_tests=false -Dman=false -Dgtk_doc=false -Dlibmount=disabled \
    -Dselinux=disabled -Dxattr=false -Dlibelf=disabled -Ddtrace=false -Dsystemtap=false
  ninja -C _build -j"$WIN_JOBS"
  meson install -C _build
}

# For the TLS of the socket class's FTP (libcurl itself uses Schannel). The folders
# compiled in (openssl.cnf, engines, provider modules: code that the library loads) are
# OpenSSL's own Windows defaults, writable by administrators only, never the build's
# prefix: that Unix path would name a folder on the current drive that anyone may create.
build_openssl() {
  ./Configure mingw64 --cross-compile-prefix="$WIN_HOST-" CC=gcc-posix shared no-tests \
    --prefix="$WIN_PREFIX" --libdir=lib
  # Given to make: Configure would take a Windows path for one relative to the prefix.
  make -j"$WIN_JOBS" OPENSSLDIR="C:/Program Files/Common Files/SSL" \
    ENGINESDIR="C:/Program Files/OpenSSL/lib/engines-3" \
    MODULESDIR="C:/Program Files/OpenSSL/lib/ossl-modules"
  make install_sw
}

# TLS by Windows itself (Schannel, with the machine's certificate store), IDN by
# Windows' own normaliz, the resolver's threads Windows' own (not winpthread); nothing
# else optional.
build_curl() {
  win_configure --with-schannel --with-winidn --with-zlib --enable-ipv6 --disable-manual \
    --disable-pthreads \
    --disable-ldap --disable-ldaps --without-brotli --without-zstd --without-libpsl \
    --without-libidn2 --without-nghttp2 --without-libssh2 --without-librtmp
  make -j"$WIN_JOBS"
  make install
}

# GMime's configure takes iconv for granted: the shim hands it g_iconv (configure looks
# for iconv_open by linking, which a macro cannot answer: it is told), and
# iconv-detect.h (the charset names the converter takes) is asked of Windows itself by
# GMime's own probe, run under Wine.
build_gmime() {
  NOCONFIGURE=1 ./autogen.sh
  mkdir -p shim
  cp "$WIN_TOP/scripts/windows/gmime/iconv.h" shim/
  # shellcheck disable=SC2046
  "$WIN_CC" -O2 -Ishim $(pkg-config --cflags glib-2.0) iconv-detect.c -o iconv-detect.exe \
    $(pkg-config --libs glib-2.0)
  rm -f iconv-detect.h
  WINEPATH="$(win_path "$WIN_PREFIX/bin")" win_wine ./iconv-detect.exe
  cat iconv-detect.h
  win_configure --disable-crypto --without-libidn --disable-introspection --disable-vala \
    --disable-gtk-doc CPPFLAGS="-I$PWD/shim -I$WIN_PREFIX/include" \
    ac_cv_func_iconv_open=yes ac_cv_have_iconv_detect_h=yes
  make -j"$WIN_JOBS"
  make install
  # GMime's own headers include <iconv.h>: the shim goes beside them, on gmime-3.0.pc's
  # include path only.
  install -m 644 shim/iconv.h "$WIN_PREFIX/include/gmime-3.0/iconv.h"
}

# The component's own modules, built into the folder by the cross build (those of its
# folders that build for Windows yet).
WIN_COMPONENT_MODULES=(yorozu.dll yzregexp.dll yzsmtp.dll yzcount.dll yzinetx.dll yzsendm.exe)

# The modules the folder starts from: the component's and the DLLs the component
# links; gather_out adds every DLL they import, found in the prefix, in Debian's
# mingw-w64 libraries or in gcc's runtime folder.
WIN_ROOT_DLLS=("${WIN_COMPONENT_MODULES[@]}" libpcre2-8-0.dll libpcre2-16-0.dll
  libpcre2-32-0.dll libcurl-4.dll libgmime-3.0-0.dll libssl-3-x64.dll libcrypto-3-x64.dll)

win_is_component() {
  [[ " ${WIN_COMPONENT_MODULES[*]} " == *" $1 "* ]]
}

# Windows' own DLLs (lower case) that a DLL of the folder may import.
WIN_SYSTEM_DLLS=(kernel32.dll msvcrt.dll user32.dll advapi32.dll shell32.dll ole32.dll
  oleaut32.dll ws2_32.dll iphlpapi.dll dnsapi.dll shlwapi.dll crypt32.dll bcrypt.dll
  secur32.dll normaliz.dll wldap32.dll gdi32.dll ntdll.dll rpcrt4.dll userenv.dll
  winhttp.dll wininet.dll version.dll psapi.dll mswsock.dll)

win_is_system() {
  [[ " ${WIN_SYSTEM_DLLS[*]} " == *" $1 "* || $1 == api-ms-win-* ]]
}

win_imports() {
  "$WIN_HOST-objdump" -p "$1" | awk '/DLL Name:/ { print $3 }'
}

win_find_dll() {
  local d f
  for d in "$WIN_PREFIX/bin" "$WIN_SYSROOT/lib" /usr/lib/gcc/"$WIN_HOST"/*-posix; do
    for f in "$d"/*; do
      [ "${f##*/}" = "$1" ] || [ "$(tr '[:upper:]' '[:lower:]' <<<"${f##*/}")" = \
        "$(tr '[:upper:]' '[:lower:]' <<<"$1")" ] || continue
      echo "$f"
      return 0
    done
  done
  return 1
}

gather_out() {
  local todo=("${WIN_ROOT_DLLS[@]}") dll lower path imp f
  local -A followed=()
  # The libraries' DLLs are gathered afresh; the component's modules, which the cross
  # build writes into the folder, stay, and what they import is gathered too.
  for f in "$WIN_OUT"/*.dll; do
    [ -e "$f" ] || continue
    win_is_component "${f##*/}" || rm -f "$f"
  done
  while [ ${#todo[@]} -gt 0 ]; do
    dll=${todo[0]}
    todo=("${todo[@]:1}")
    lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
    win_is_system "$lower" && continue
    if win_is_component "$lower"; then
      [ -e "$WIN_OUT/$lower" ] && [ -z "${followed[$lower]:-}" ] || continue
      followed[$lower]=1
      while read -r imp; do todo+=("$imp"); done < <(win_imports "$WIN_OUT/$lower")
      continue
    fi
    [ -e "$WIN_OUT/$dll" ] && continue
    path=$(win_find_dll "$dll") || continue # check_imports names it
    cp "$path" "$WIN_OUT/$dll"
    "$WIN_HOST-strip" --strip-unneeded "$WIN_OUT/$dll"
    while read -r imp; do todo+=("$imp"); done < <(win_imports "$path")
  done
}

# One line per DLL of the folder with what it imports; fails if an import is neither
# Windows' own nor in the folder.
check_imports() {
  local f imp lower bad=0 line own
  echo "imports (Windows' own in lower case, the folder's as named):"
  for f in "$WIN_OUT"/*.dll "$WIN_OUT"/*.exe; do
    [ -e "$f" ] || continue
    line=""
    while read -r imp; do
      lower=$(tr '[:upper:]' '[:lower:]' <<<"$imp")
      if win_is_system "$lower"; then
        line+=" $lower"
      else
        own=$(find "$WIN_OUT" -maxdepth 1 -iname "$imp" -print -quit)
        if [ -n "$own" ]; then
          line+=" $imp"
        else
          line+=" $imp(MISSING)"
          bad=1
        fi
      fi
    done < <(win_imports "$f")
    printf '  %-22s%s\n' "${f##*/}" "$line"
  done
  if [ $bad -ne 0 ]; then
    echo "a DLL imports one that is neither in $WIN_OUT nor Windows' own" >&2
    return 1
  fi
  echo "  every import is in the folder or Windows' own"
}
