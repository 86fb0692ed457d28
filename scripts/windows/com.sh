#!/bin/bash
# com.sh [DLL]: the component as a COM server under Wine, in a private prefix (made and
# removed by the run): `regsvr32 DLL` writes exactly the registrar entries of the three
# classes and registers the type library; a client program (com_client.exe) creates
# each object through CoCreateInstance and checks the vtable, IDispatch, the type
# information and DllCanUnloadNow's count; JScript (`cscript t.js`, new ActiveXObject)
# and VBScript (`cscript t.vbs`, CreateObject) create each object and call it;
# `regsvr32 /u DLL` removes the classes' entries again and leaves the type library's
# registration (TypeLib and Interface keys) in place. Prints the keys after each step and
# "N passed, N failed"; exits 1 when a check failed.
#
# DLL defaults to build-win64/out/yorozu.dll; COM_BUILD (default build-win64/cmake) is
# the cross build holding the listing of the type library and com_client.exe.
# YZ_COM_KEEP=1 keeps the prefix (its path is printed).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=env.sh
. "$here/env.sh"
dll=$(realpath "${1:-$WIN_OUT/yorozu.dll}")
build=${COM_BUILD:-$WIN_BUILD/cmake}
listing=$build/windows/yorozu-members.txt
client=$build/tests/com_client.exe
version_info=$build/tests/version_info.exe
for f in "$dll" "$listing"; do
  [ -f "$f" ] || { echo "com.sh: $f is missing (bash scripts/windows.sh builds it)"; exit 1; }
done

passed=0 failed=0
check() { # check WHAT CONDITION-STATUS
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "ok $1"
  else failed=$((failed + 1)); echo "FAILED $1"; fi
}

win_wine_env "$(mktemp -d "${TMPDIR:-/tmp}/yz-com.XXXXXX")" || exit 1
work=$WINEPREFIX/work
cleanup() {
  wineserver -k 2>/dev/null
  if [ "${YZ_COM_KEEP:-}" = 1 ]; then echo "prefix kept: $WINEPREFIX"; else rm -rf "$WINEPREFIX"; fi
}
trap cleanup EXIT
mkdir -p "$work"
win_wine_boot || exit 1

winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
dllw=$(winpath "$dll")
# script_check FILE EXPECTED WHAT: runs FILE of the work folder with cscript, prints its
# output and checks that it is EXPECTED.
script_check() {
  local out
  out=$(cd "$work" && wine cscript //nologo "$1" 2>&1 | tr -d '\r')
  echo "$out"
  [ "$out" = "$2" ]
  check "$3" $?
}
# reg's text is the console's code page (932).
query() { wine reg query "$@" 2>/dev/null | iconv -f CP932 -t UTF-8 | tr -d '\r'; }

# The identifiers, from the listing of the type library (made from core/typelib.h).
guid_of() { awk -v k="$1" -v n="$2" '$1 == k && $2 == n { print $3 }' "$listing"; }
libid=$(awk '$1 == "library" { print $3 }' "$listing")
classes=("Yorozu|Yorozu Class|$(guid_of coclass Yorozu)|no"
  "Yorozu.Socket|Socket Class|$(guid_of coclass Socket)|yes"
  "Yorozu.FTP|FTP Class|$(guid_of coclass FTP)|yes")

# The registrar entries of the classes: "KEY" per key and "KEY|NAME=VALUE" per value
# (@ the default value).
expected_entries() {
  local c progid desc clsid tl k
  for c in "${classes[@]}"; do
    IFS='|' read -r progid desc clsid tl <<<"$c"
    k="CLSID\\$clsid"
    printf '%s\n' "$progid.1" "$progid.1|@=$desc" "$progid.1\\CLSID" "$progid.1\\CLSID|@=$clsid" \
      "$progid" "$progid|@=$desc" "$progid\\CLSID" "$progid\\CLSID|@=$clsid" \
      "$progid\\CurVer" "$progid\\CurVer|@=$progid.1" \
      "$k" "$k|@=$desc" "$k\\ProgID" "$k\\ProgID|@=$progid.1" \
      "$k\\VersionIndependentProgID" "$k\\VersionIndependentProgID|@=$progid" \
      "$k\\Programmable" "$k\\InprocServer32" "$k\\InprocServer32|@=$dllw" \
      "$k\\InprocServer32|ThreadingModel=Both"
    [ "$tl" = yes ] && printf '%s\n' "$k\\TypeLib" "$k\\TypeLib|@=$libid"
  done | sort
}
# The same form from `reg query /s` of the classes' keys.
actual_entries() {
  local c progid desc clsid tl
  for c in "${classes[@]}"; do
    IFS='|' read -r progid desc clsid tl <<<"$c"
    for k in "$progid.1" "$progid" "CLSID\\$clsid"; do query "HKCR\\$k" /s; done
  done | awk '
    /^HKEY_CLASSES_ROOT\\/ { key = substr($0, 19); print key; next }
    /^    / {
      line = substr($0, 5); n = index(line, "    "); name = substr(line, 1, n - 1)
      rest = substr(line, n + 4); m = index(rest, "    "); value = m ? substr(rest, m + 4) : ""
      if (name ~ /^\(.*\)$/) name = "@"
      print key "|" name "=" value
    }' | sort -u
}
show_keys() {
  local c progid desc clsid tl keys
  keys=$(for c in "${classes[@]}"; do
    IFS='|' read -r progid desc clsid tl <<<"$c"
    for k in "$progid.1" "$progid" "CLSID\\$clsid"; do query "HKCR\\$k" /s; done
  done
  query "HKCR\\TypeLib\\$libid" /s)
  keys=$(printf '%s\n' "$keys" | sed '/^$/d; /^reg: /d')  # reg: ... (no such key)
  printf '%s\n' "${keys:-(none of them)}"
}

if [ -f "$version_info" ]; then
  echo "== version resources"
  folder=$(dirname "$dll")
  modules=()
  for m in yorozu.dll yzregexp.dll yzsmtp.dll yzcount.dll yzinetx.dll yzsendm.exe; do
    modules+=("$(winpath "$folder/$m")")
  done
  wine "$version_info" "${modules[@]}" | tr -d '\r'
  check "every module of ours carries a version resource" "${PIPESTATUS[0]}"
fi

echo "== regsvr32 $dllw"
wine regsvr32 /s "$dllw"
check "regsvr32 answers 0" $?
echo "-- the keys:"
show_keys
if diff <(expected_entries) <(actual_entries); then check "the classes' keys are exactly the table" 0
else check "the classes' keys are exactly the table (< table, > registry)" 1; fi
[ "$(query "HKCR\\TypeLib\\$libid\\1.0\\409\\win64" | awk '/REG_SZ/ { sub(/^.*REG_SZ    /, ""); print }')" = "$dllw" ]
check "the type library is registered from the DLL" $?
for iface in IYorozu ISocket IFTP; do
  query "HKCR\\Interface\\$(guid_of interface $iface)\\TypeLib" | grep -q "$libid"
  check "Interface $iface names the type library" $?
done

if [ -f "$client" ]; then
  echo "== com_client.exe"
  (cd "$work" && cp "$client" . && wine ./com_client.exe | tr -d '\r')
  check "com_client: COM creates and counts the objects" $?
fi

echo "== cscript t.js"
cat >"$work/t.js" <<'EOF'
var y = new ActiveXObject("Yorozu");
WScript.Echo("Yorozu.CodePage=" + y.CodePage);
y.CodePage = 65001;
WScript.Echo("Yorozu.CodePage=" + y.CodePage);
WScript.Echo("Yorozu.IsNum=" + y.IsNum("123") + "," + y.IsNum("12a"));
WScript.Echo("Yorozu.Version=" + (y.Version().length > 0));
var s = new ActiveXObject("Yorozu.Socket");
WScript.Echo("Yorozu.Socket.Result=" + s.Result + " Close=" + s.Close());
var f = new ActiveXObject("Yorozu.FTP");
WScript.Echo("Yorozu.FTP.Close=" + f.Close());
WScript.Echo("end of t.js");
EOF
js_expected="Yorozu.CodePage=932
Yorozu.CodePage=65001
Yorozu.IsNum=1,0
Yorozu.Version=true
Yorozu.Socket.Result=0 Close=0
Yorozu.FTP.Close=0
end of t.js"
script_check t.js "$js_expected" "JScript creates each object and calls it"

echo "== cscript t.vbs"
cat >"$work/t.vbs" <<'EOF'
Set y = CreateObject("Yorozu")
WScript.Echo "Yorozu.CodePage=" & y.CodePage
WScript.Echo "Yorozu.IsNum=" & y.IsNum("007")
Set s = CreateObject("Yorozu.Socket")
WScript.Echo "Yorozu.Socket.Result=" & s.Result
Set f = CreateObject("Yorozu.FTP")
WScript.Echo "Yorozu.FTP.Close=" & f.Close()
WScript.Echo "end of t.vbs"
EOF
vbs_expected="Yorozu.CodePage=932
Yorozu.IsNum=1
Yorozu.Socket.Result=0
Yorozu.FTP.Close=0
end of t.vbs"
script_check t.vbs "$vbs_expected" "VBScript creates each object and calls it"

echo "== regsvr32 /u $dllw"
wine regsvr32 /s /u "$dllw"
check "regsvr32 /u answers 0" $?
echo "-- the keys:"
show_keys
[ -z "$(actual_entries)" ]
check "no key of the classes is left" $?
for k in "TypeLib\\$libid" "Interface\\$(guid_of interface IYorozu)" "Interface\\$(guid_of interface ISocket)" \
  "Interface\\$(guid_of interface IFTP)"; do
  wine reg query "HKCR\\$k" >/dev/null 2>&1
  check "HKCR\\$k stays" $?
done
wine reg query 'HKCR\CLSID' >/dev/null 2>&1
check "the CLSID key itself stays" $?

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
