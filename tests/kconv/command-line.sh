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
# Detection of half-width katakana, where the pairs of Shift_JIS kana look like EUC-JP
# and those of EUC-JP kana like Shift_JIS, beside nkf --guess and uchardet: the code
# whose byte rules the file keeps.
for tool in nkf uchardet; do
  if ! command -v $tool >/dev/null; then
    [ "${CI:-}" != true ] || fail "$tool is missing (apt-get install $tool)"
    echo "command line: ok (detection peers skipped: no $tool)"
    exit 0
  fi
done
{
  printf '番号,フリガナ,氏名\r\n'
  for i in 1 2 3 4 5 6 7 8; do printf '%d,ﾔﾏﾀﾞ ﾀﾛｳ,山田\r\n%d,ｽｽﾞｷ ﾊﾅｺ,鈴木\r\n' $i $i; done
} | sed 's/フリガナ/ﾌﾘｶﾞﾅ/' > "$work/kana.utf8"
iconv -f UTF-8 -t CP932 "$work/kana.utf8" > "$work/kana.sjis"
iconv -f UTF-8 -t EUC-JP-MS "$work/kana.utf8" > "$work/kana.euc"
for f in kana.sjis:1:Shift_JIS:SHIFT_JIS kana.euc:2:EUC-JP:EUC-JP; do
  IFS=: read -r name code guess chardet <<< "$f"
  ours=$("$out/yorozu" call Yorozu Kconv "@$work/$name" 0)
  [ "$ours" = "$code" ] || fail "Kconv @$name 0 printed $ours"
  nkf --guess "$work/$name" | grep -q "^$guess" || fail "nkf --guess $name: $(nkf --guess "$work/$name")"
  [ "$(uchardet "$work/$name")" = "$chardet" ] || fail "uchardet $name: $(uchardet "$work/$name")"
done
# Converted by the detected code, the CSV comes back as it was written.
"$out/yorozu" call -o "$work/kana.out" Yorozu Kconv "@$work/kana.sjis" 5
cmp "$work/kana.utf8" "$work/kana.out" || fail "Kconv @kana.sjis 5 differs"
echo "command line: ok"
