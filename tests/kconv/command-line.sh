#!/bin/bash
# Kconv and KconvFile from the command line, through the yorozu host.
#   command-line.sh OUT     (the build's out/ folder)
set -euo pipefail
out=${1:?usage: command-line.sh OUT}
command -v iconv >/dev/null || exit 77
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export YOROZU_REGISTRY=$work/registry
"$out/yorozu" register >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }

printf '日本語のテキスト\r\nｶﾀｶﾅとかな\r\n' | iconv -f UTF-8 -t CP932 > "$work/in.sjis"
iconv -f CP932 -t EUC-JP-MS "$work/in.sjis" > "$work/in.euc"

# KconvFile in.sjis out.utf8 5: the count of bytes written, the file in UTF-8.
count=$("$out/yorozu" call Yorozu KconvFile "$work/in.sjis" "$work/out.utf8" 5)
iconv -f CP932 -t UTF-8 "$work/in.sjis" | cmp - "$work/out.utf8" || fail "out.utf8 differs"
[ "$count" = "$(stat -c %s "$work/out.utf8")" ] || fail "KconvFile printed $count"

# Kconv @file 0: the detected code.
for f in in.sjis:1 in.euc:2 out.utf8:1; do
  json=$("$out/yorozu" call --json Yorozu Kconv "@$work/${f%%:*}" 0)
  [ "$json" = "{\"hresult\":0,\"result\":{\"vt\":3,\"int\":${f##*:}},\"byref\":[]}" ] ||
    fail "Kconv @${f%%:*} 0 printed $json"
done

# Errors are results, not failures of the call.
[ "$("$out/yorozu" call Yorozu KconvFile "$work/missing" "$work/x" 5)" = -2 ] || fail "missing input"
[ "$("$out/yorozu" call Yorozu KconvFile "$work/in.sjis" "$work/x" 7)" = -1 ] || fail "outtype 7"
[ ! -e "$work/x" ] || fail "an output was left"

# Outtype 4: the text as a string, after setting the code page (a put prints nothing).
text=$("$out/yorozu" call Yorozu CodePage i:932 + Kconv "@$work/in.euc" 4)
[ "$text" = "$(iconv -f CP932 -t UTF-8 "$work/in.sjis")" ] || fail "Kconv @in.euc 4 printed $text"
echo "command line: ok"
