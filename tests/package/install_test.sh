#!/bin/bash
# cmake --install into a temporary prefix: the installed host runs the installed
# component with no environment at all; the Debian package holds the same files and
# depends on the Debian packages of the libraries it links; the man pages show the forms.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/yz-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
out=$(env -i "$work/prefix/bin/yorozu" call Yorozu Version) || fail "installed host: $out"
[[ $out == "YOROZU.DLL = "* ]] || fail "Version gave: $out"
out=$(env -i "$work/prefix/bin/yorozu" call --json Yorozu Kconv x:82a0 i:5)
[ "$out" = '{"hresult":0,"result":{"vt":8209,"bytes":"e38182"},"byref":[]}' ] || fail "Kconv gave: $out"
# The Python module, installed for Debian's Python, reaches the installed component. Under
# a prefix other than /usr it goes where that Python looks under /usr/local.
site=$(/usr/bin/python3 -c 'import site; print(next(p for p in site.getsitepackages() if p.startswith("/usr/local/")))')
[ -e "$work/prefix/${site#/usr/local/}/yorozu/__init__.py" ] || fail "the module is not in ${site#/usr/local/}"
out=$(env -i PYTHONPATH="$work/prefix/${site#/usr/local/}" /usr/bin/python3 -c \
      'import yorozu; print(yorozu.Dispatch("Yorozu").Kconv(b"\x82\xa0", 5).hex())') || fail "installed module: $out"
[ "$out" = e38182 ] || fail "the installed module's Kconv gave: $out"
for f in bin/yorozu lib/yorozu/libyorozu.so lib/yorozu/libyzplatform.so lib/yorozu/libyzregexp.so \
         lib/yorozu/libyzsmtp.so lib/yorozu/libyzcount.so lib/yorozu/libyzinetx.so lib/yorozu/registry \
         share/man/man1/yorozu.1 share/man/man8/yzsendm.8; do
  [ -e "$work/prefix/$f" ] || fail "not installed: $f"
done

# The man pages, as man shows them, list the forms a newcomer needs.
page=$(MANWIDTH=200 man -l "$source/man/yorozu.1" 2>/dev/null)
for form in 's:TEXT' 'i:N' 'h:N' 'f:X' 'b:true' '@PATH' 't@PATH' 'x:HEX' '[A,B,...]' 'ref:FORM' \
            '--json' 'EXIT STATUS' 'YOROZU_REGISTRY' 'YOROZU_ACP' 'register' 'methods' 'debug-console'; do
  grep -qF -- "$form" <<<"$page" || fail "yorozu(1) lacks $form"
done
page=$(MANWIDTH=200 man -l "$source/man/yzsendm.8" 2>/dev/null)
for form in '/d FILE' '--retry DIR' '--tries' '--wait' '.held' 'EXIT STATUS'; do
  grep -qF -- "$form" <<<"$page" || fail "yzsendm(8) lacks $form"
done

# The Debian package.
(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/yorozu_*_*.deb)
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/yorozu ./usr/lib/yorozu/libyorozu.so ./usr/lib/yorozu/registry ./usr/share/man/man1/yorozu.1 \
         ./usr/lib/python3/dist-packages/yorozu/__init__.py; do
  grep -qF -- "$f" <<<"$contents" || fail "package lacks $f"
done
depends=$(dpkg-deb --field "$deb" Depends)
names=$(sed 's/ ([^)]*)//g' <<<"$depends" | tr -d ' ' | tr ',' '\n')
for dep in libc6 libstdc++6 libpcre2-8-0 libpcre2-32-0 libcurl4; do
  grep -qxF -- "$dep" <<<"$names" || fail "package does not depend on $dep: $depends"
done
[ "$(dpkg-deb --field "$deb" Package)" = yorozu ] || fail "package name"
echo "1 passed, 0 failed"
