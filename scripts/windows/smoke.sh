#!/bin/bash
# The smoke test of the Windows libraries: one small program per library (smoke/*.c),
# cross-compiled against build-win64/prefix and run under Wine with only
# build-win64/out on its DLL path, so a DLL missing from the folder fails too. One line
# each, then "N passed, N failed"; exits 1 if one failed. Needs scripts/windows.sh first.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=env.sh
. "$here/env.sh"

# Program name, then the pkg-config modules it links.
programs=(
  "pcre2 libpcre2-8 libpcre2-16 libpcre2-32"
  "glib_iconv glib-2.0"
  "gmime gmime-3.0"
  "curl libcurl"
  "openssl libssl libcrypto"
)
bin=$WIN_BUILD/smoke
mkdir -p "$bin"
passed=0
failed=0
for entry in "${programs[@]}"; do
  read -r name modules <<<"$entry"
  # shellcheck disable=SC2046,SC2086
  if ! "$WIN_CC" -std=gnu11 -O2 -Wall -Werror $(pkg-config --cflags $modules) \
    "$here/smoke/$name.c" -o "$bin/$name.exe" $(pkg-config --libs $modules) \
    >"$bin/$name.log" 2>&1; then
    echo "FAIL $name: does not build ($bin/$name.log)"
    failed=$((failed + 1))
    continue
  fi
  rc=0
  out=$(cd "$bin" && WINEPATH="$(win_path "$WIN_OUT")" win_wine "./$name.exe" 2>&1 |
    tr -d '\r') || rc=$?
  [ -n "$out" ] || out="FAIL $name: no output"
  echo "$out"
  if [ $rc -eq 0 ] && [[ $out == "ok "* ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
# The toolchain file's C++ DLL: it must load and run, and import no runtime DLL.
run_dir=$bin/runtime
rm -rf "$run_dir"
out=""
if cmake -S "$here/smoke/runtime" -B "$run_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$here/toolchain.cmake" -DWIN_BUILD="$WIN_BUILD" \
  >"$bin/runtime.log" 2>&1 && cmake --build "$run_dir" >>"$bin/runtime.log" 2>&1; then
  runtime_dlls=$("$WIN_HOST-objdump" -p "$run_dir/module.dll" | awk '/DLL Name:/ { print $3 }' |
    grep -iE '^lib(stdc\+\+|gcc_s|winpthread)' | tr '\n' ' ' || true)
  if [ -n "$runtime_dlls" ]; then
    out="FAIL runtime: module.dll imports $runtime_dlls"
  else
    out=$(cd "$run_dir" && WINEPATH="$(win_path "$WIN_OUT")" win_wine ./runtime.exe 2>&1 |
      tr -d '\r') || true
  fi
else
  out="FAIL runtime: does not build ($bin/runtime.log)"
fi
[ -n "$out" ] || out="FAIL runtime: no output"
echo "$out"
if [[ $out == "ok "* ]]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
