#!/bin/bash
# Installs the Debian packages of the lists of scripts/deps.txt that are missing (needs
# root or sudo): install-deps.sh [build] [run] [test] (default: all three).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=" ${*:-build run test} "
missing=()
list=
while read -r pkg _; do
  case "$pkg" in
    ''|'#'*) continue ;;
    '['*']') list=${pkg:1:-1}; continue ;;
  esac
  [[ $lists == *" $list "* ]] || continue
  [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" = "install ok installed" ] || missing+=("$pkg")
done < "$here/deps.txt"
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1 || {
  $sudo apt-get update >/dev/null
  $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
}
