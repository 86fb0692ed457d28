# Sourced by scripts/windows.sh after env.sh: builds the libraries from Debian's source
# packages for $WIN_HOST into $WIN_PREFIX, each in $WIN_DEPS/NAME-VERSION/ with a stamp.
#   apt_sources        a private apt configuration with the machine's Debian mirror as
#                      deb-src (the machine's own sources and lists are left alone)
#   dep NAME PKG WITNESS [DEP...]
#                      builds NAME from source package PKG with build_NAME, unless its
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
  key="$name $ver $(declare -f "build_$name" win_configure | sha256sum | cut -c1-12)"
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
  if ! (cd "$dir/src" && set -e && "build_$name") >>"$dir/build.log" 2>&1; then
    tail -n 40 "$dir/build.log" >&2
    echo "$name $ver: build failed (log: $dir/build.log)" >&2
    return 1
  fi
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
