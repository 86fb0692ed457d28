# shellcheck shell=sh
# Sourced by the scripts that run Wine: yz_wine_locale BUILD sets the locale Wine takes
# its code pages from: ja_JP.UTF-8, so the ANSI code page is 932 and Wine's Unix file
# names are UTF-8. Where the system has no such glibc locale, one is compiled once into
# BUILD/locale (LOCPATH); LC_ALL naming a locale that glibc cannot load would leave the
# code page at 932 but make every file name outside ASCII unreachable.
yz_wine_locale() {
  unset LC_ALL
  export LANG=ja_JP.UTF-8
  if locale -a 2>/dev/null | tr 'A-Z' 'a-z' | grep -qx 'ja_jp\.utf-\{0,1\}8'; then return 0; fi
  mkdir -p "$1/locale"
  flock "$1/locale/.lock" sh -c '[ -f "$0/ja_JP.UTF-8/LC_CTYPE" ] ||
    localedef -i ja_JP -f UTF-8 "$0/ja_JP.UTF-8" >/dev/null 2>&1 || [ -f "$0/ja_JP.UTF-8/LC_CTYPE" ]' "$1/locale" ||
    { echo "no ja_JP.UTF-8 locale for Wine (localedef failed: is the locales package installed?)" >&2; return 1; }
  export LOCPATH="$1/locale"
}
