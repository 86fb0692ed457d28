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
         share/man/man1/yorozu.1.gz share/man/man8/yzsendm.8.gz share/doc/yorozu/copyright \
         share/doc/yorozu/changelog.gz share/yorozu/upload/app.py share/yorozu/upload/gunicorn.conf.py \
         share/yorozu/upload/nginx-site.conf lib/systemd/system/yzsendm-retry.timer \
         lib/systemd/system/yzsendm-retry.service lib/systemd/system/yorozu-upload.service; do
  [ -e "$work/prefix/$f" ] || fail "not installed: $f"
done
# The units name the folders of this prefix.
grep -qxF "ExecStart=$work/prefix/lib/yorozu/yzsendm --retry /var/spool/yorozu --tries 1" \
  "$work/prefix/lib/systemd/system/yzsendm-retry.service" || fail "yzsendm-retry.service names another yzsendm"
grep -qF -- "-c $work/prefix/share/yorozu/upload/gunicorn.conf.py --chdir $work/prefix/share/yorozu/upload app:app" \
  "$work/prefix/lib/systemd/system/yorozu-upload.service" || fail "yorozu-upload.service names another page"
# nginx takes no larger body than the page does (16 MiB).
grep -qE '^ *client_max_body_size 16m;' "$work/prefix/share/yorozu/upload/nginx-site.conf" || fail "nginx body limit"
grep -qF 'MAX_BODY = 16 * 2**20' "$work/prefix/share/yorozu/upload/app.py" || fail "the page's body limit"

# The man pages, as man shows them, list the forms a newcomer needs.
page=$(MANWIDTH=200 man -l "$work/prefix/share/man/man1/yorozu.1.gz" 2>/dev/null)
for form in 's:TEXT' 'i:N' 'h:N' 'f:X' 'b:true' '@PATH' 't@PATH' 'x:HEX' '[A,B,...]' 'ref:FORM' \
            '--json' 'EXIT STATUS' 'YOROZU_REGISTRY' 'YOROZU_ACP' 'register' 'methods' 'debug-console' \
            'FILES' '~/.local/share/yorozu/registry' '/usr/lib/yorozu/registry' 'pydoc3 yorozu'; do
  grep -qF -- "$form" <<<"$page" || fail "yorozu(1) lacks $form"
done
# The user's registry is named before the machine-wide one, as they are looked up.
files=$(sed -n '/^FILES/,/^[A-Z]/p' <<<"$page")
[ "$(grep -n -m1 -F '~/.local/share/yorozu/registry' <<<"$files" | cut -d: -f1)" -lt \
  "$(grep -n -m1 -F '/usr/lib/yorozu/registry' <<<"$files" | cut -d: -f1)" ] || fail "yorozu(1): registry order"
page=$(MANWIDTH=200 man -l "$work/prefix/share/man/man8/yzsendm.8.gz" 2>/dev/null)
for form in '/d FILE' '--retry DIR' '--tries' '--wait' '.held' 'EXIT STATUS' '/var/spool/yorozu' 'YOROZU_SPOOL' \
            'syslog' 'yzsendm-retry.timer'; do
  grep -qF -- "$form" <<<"$page" || fail "yzsendm(8) lacks $form"
done

# The Debian package.
(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/yorozu_*_*.deb)
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/yorozu ./usr/lib/yorozu/libyorozu.so ./usr/lib/yorozu/registry ./usr/share/man/man1/yorozu.1.gz \
         ./usr/lib/systemd/system/yzsendm-retry.timer ./usr/share/yorozu/upload/app.py \
         ./usr/lib/python3/dist-packages/yorozu/__init__.py; do
  grep -qF -- "$f" <<<"$contents" || fail "package lacks $f"
done
grep -qF "ExecStart=/usr/lib/yorozu/yzsendm --retry" <(dpkg-deb --fsys-tarfile "$deb" |
  tar -xOf - ./usr/lib/systemd/system/yzsendm-retry.service) || fail "the packaged unit names another yzsendm"
depends=$(dpkg-deb --field "$deb" Depends)
names=$(sed 's/ ([^)]*)//g' <<<"$depends" | tr -d ' ' | tr ',' '\n')
for dep in libc6 libstdc++6 libpcre2-8-0 libpcre2-32-0 libcurl4; do
  grep -qxF -- "$dep" <<<"$names" || fail "package does not depend on $dep: $depends"
done
# The run list of scripts/deps.txt: each package a dependency, or recommended when marked;
# the module's Python exactly (its extension is built for one version).
run=$(sed -n '/^\[run\]/,/^\[/p' "$source/scripts/deps.txt" | grep -v '^[[#]' | grep -v '^$')
[ -n "$run" ] || fail "no [run] list in scripts/deps.txt"
recommends=$(dpkg-deb --field "$deb" Recommends)
while read -r pkg mark; do
  if [ "$mark" = recommends ]; then
    grep -qE "(^|, )$pkg(,|$| )" <<<"$recommends" || fail "package does not recommend $pkg: $recommends"
  else
    grep -qxF -- "$pkg" <<<"$names" || fail "package does not depend on $pkg: $depends"
  fi
done <<<"$run"
pyver=$(/usr/bin/python3 -c 'import sys; print("%d.%d %d.%d" % (sys.version_info[:2] + (sys.version_info[0], sys.version_info[1] + 1)))')
grep -qF "python3 (>= ${pyver% *}), python3 (<< ${pyver#* })" <<<"$depends" || fail "python3 range: $depends"
[ "$(dpkg-deb --field "$deb" Package)" = yorozu ] || fail "package name"
# What the demo installs ([build] and [run]) starts no server: none of those packages
# ships a service or an init script (the servers of the tests are in [test]).
while read -r pkg _; do
  daemon=$(dpkg -L "$pkg" 2>/dev/null | grep -E '^/(usr/)?lib/systemd/system/[^/]+\.(service|socket)$|^/etc/init\.d/' |
           head -n 1) || true
  [ -z "$daemon" ] || fail "$pkg of the demo's lists starts a server: $daemon"
done < <(sed -n '/^\[build\]/,/^\[test\]/p' "$source/scripts/deps.txt" | grep -v '^[[#]' | grep -v '^$')
# No ldconfig for private libraries; the spool folder made with its mode.
dpkg-deb -e "$deb" "$work/control"
! grep -q ldconfig "$work"/control/post* || fail "a maintainer script calls ldconfig"
grep -qF 'chmod 1733 /var/spool/yorozu' "$work/control/postinst" || fail "postinst does not make the spool folder"
# What an archive's check says of it: nothing (errors, warnings and pedantic notes alike).
if command -v lintian >/dev/null; then
  status=0
  tags=$(lintian --pedantic "$deb" 2>"$work/lintian.err") || status=$?
  [ "$status" -le 1 ] || fail "lintian could not check the package: $(cat "$work/lintian.err")"
  [ -z "$tags" ] || fail "lintian --pedantic: $tags"
elif [ "${CI:-}" = true ]; then
  fail "lintian is not installed"
else
  echo "lintian is not installed: the package's check skipped"
fi
echo "1 passed, 0 failed"
