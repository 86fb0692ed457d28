# shellcheck shell=bash
# Sourced by scripts/test.sh: the Windows build's third-party libraries kept outside the
# tree, so that a fresh clone (CI) reuses them instead of building them again (about
# 4 minutes). The cache is $YOROZU_WIN_CACHE, or yorozu/win64 under $XDG_CACHE_HOME
# (~/.cache): a copy of build-win64/deps (sources, apt lists, per-library stamps) and
# build-win64/prefix. Each library's stamp holds its Debian version, a hash of its
# recipe and the stamps of what it needs, and scripts/windows.sh rebuilds exactly the
# libraries whose stamp no longer matches; the cache then takes the new build.
#   win_cache_restore   fills a tree's build-win64/ from the cache when it has no stamps
#   win_cache_save      stores build-win64/deps and prefix in the cache (after a build)
#   win_prefix_relocate points the prefix's pkg-config and libtool files at where the
#                       prefix now is (they name the folder it was built in)

win_cache_dir() {
  echo "${YOROZU_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/yorozu/win64}"
}

win_cache_restore() {
  local build=$1 cache
  cache=$(win_cache_dir)
  if ! ls "$build"/deps/*.stamp >/dev/null 2>&1 && [ -d "$cache/deps" ] && [ -d "$cache/prefix" ]; then
    mkdir -p "$build"
    (flock -s 9 && cp -a "$cache/deps" "$cache/prefix" "$build/") 9>"$cache.lock"
    echo "Windows libraries: restored from $cache"
  fi
  win_prefix_relocate "$build/prefix"
}

win_prefix_relocate() {
  local prefix=$1 old
  old=$(sed -n 's/^prefix=//p' "$prefix/lib/pkgconfig/glib-2.0.pc" 2>/dev/null || true)
  [ -n "$old" ] && [ "$old" != "$prefix" ] || return 0
  grep -rIlF "$old" "$prefix" | while read -r f; do
    sed -i "s|$old|$prefix|g" "$f"
  done
  echo "Windows libraries: prefix moved from $old"
}

win_cache_save() {
  local build=$1 cache
  cache=$(win_cache_dir)
  mkdir -p "$(dirname "$cache")"
  (
    flock 9
    rm -rf "$cache.new"
    mkdir -p "$cache.new"
    cp -a "$build/deps" "$build/prefix" "$cache.new/"
    rm -rf "$cache"
    mv "$cache.new" "$cache"
  ) 9>"$cache.lock"
}
