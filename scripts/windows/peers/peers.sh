#!/bin/bash
# The Windows mail and socket library (yzsmtp.dll), the fetch library (yzinetx.dll) and
# the spool program (yzsendm.exe) of build-win64/out under Wine, against the real servers
# of the Linux tests, each private on 127.0.0.1: SMTP plain and STARTTLS with AUTH
# (libcurl's Schannel) to aiosmtpd; POP3 plain and STLS (OpenSSL) from Dovecot, the saved
# mail decoded by GMime; FTP upload, download and listing, plain and AUTH TLS (OpenSSL,
# with a CA file and with Windows' ROOT store) with vsftpd; a spool file sent by
# yzsendm.exe; W3get over HTTP and HTTPS. Needs the cross build (build-win64/cmake,
# scripts/windows.sh). Prints one line per check and "N passed, M failed"; the exit
# status is 1 when any failed.
set -u
top=$(cd "$(dirname "$0")/../../.." && pwd)
build=${WIN_BUILD:-$top/build-win64}
cmake_dir=$build/cmake
work=$(mktemp -d /tmp/yz-winpeers-XXXXXX)
chmod 755 "$work"  # the servers' own users read their files in it
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
passed=0 failed=0
check() {  # check NAME COMMAND...: passes when COMMAND succeeds
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); echo "ok   $name"; else failed=$((failed + 1)); echo "FAIL $name"; fi
}
win() { printf 'Z:%s' "${1//\//\\}"; }
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# The driver, linked against the built DLL's import library.
exe=$cmake_dir/tests/peers.exe
x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -Wall -Wextra -Werror -static \
  -I"$top" "$top/scripts/windows/peers/peers.cc" "$cmake_dir/libs/yzsmtp/libyzsmtp.dll.a" "$cmake_dir/libs/yzinetx/libyzinetx.dll.a" -lcrypt32 -o "$exe" || exit 1
# shellcheck source=../env.sh
. "$top/scripts/windows/env.sh"
win_wine_env "${YZ_WINEPREFIX:-$build/wineprefix-unit}" || exit 1
export WINEPATH
WINEPATH=$(win "$build/out")
win_wine_boot || exit 1
run() { wine "$exe" "$@" 2>/dev/null | tr -d '\r'; }

# A certificate for 127.0.0.1 and localhost, named to each client as its CA file. (The
# Schannel of libcurl 7.88 matches only the DNS names of a certificate: SMTP over TLS
# names the host localhost.)
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1,DNS:localhost \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
cat "$work/cert.pem" "$work/key.pem" > "$work/both.pem"
ca=$(win "$work/cert.pem")

# SMTP: aiosmtpd.
mkdir -p "$work/smtp"
/usr/bin/python3 "$top/tests/mail/smtp_peer.py" "$work/smtp" "$work/cert.pem" "$work/key.pem" > "$work/smtp.ports" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/smtp.ports" ] && break; sleep 0.1; done
read -r plain auth _ < "$work/smtp.ports"
out=$(run send "127.0.0.1:$plain" "to@example.test" "me@example.test" "Wine plain" "body one" "")
check "SMTP plain: $out" test "$out" = sent
check "SMTP plain: the mail arrived" grep -q "Wine plain" "$work/smtp/1.eml"
out=$(run send "localhost:$auth user=mailer \"password=s3cret pass\" cacert=$ca" "to@example.test" "me@example.test" "Wine auth" "body two" "")
check "SMTP STARTTLS+AUTH (Schannel): $out" test "$out" = sent
check "SMTP STARTTLS+AUTH: authenticated" grep -q '"auth.*true' "$work/smtp/2.json"

# POP3: Dovecot with one message, plain and with STLS.
d=$work/dovecot pop=$(free_port)
mkdir -p "$d"/{base,state,home/u/Maildir/{new,cur,tmp}}
chmod 755 "$d"
echo "u:{PLAIN}pw::::::" > "$d/passwd"
printf 'From: a@example.test\nTo: u@example.test\nSubject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain; charset=iso-8859-2\nContent-Transfer-Encoding: quoted-printable\n\nP=F8=EDli=B9 =BEluou=E8k=FD\n--b\nContent-Type: application/octet-stream; name=a.bin\nContent-Transfer-Encoding: base64\n\nAAECAw==\n--b--\n' \
  > "$d/home/u/Maildir/new/1.eml"
uid=65534
[ "$(id -u)" = 0 ] && chown -R 65534:65534 "$d/home" || uid=$(id -u)
{
  echo "base_dir = $d/base"; echo "state_dir = $d/state"; echo "log_path = $d/dovecot.log"
  echo "protocols = pop3"; echo "listen = 127.0.0.1"
  echo "ssl = yes"; echo "ssl_cert = <$work/cert.pem"; echo "ssl_key = <$work/key.pem"
  echo "disable_plaintext_auth = no"; echo "auth_mechanisms = plain login"
  echo "passdb {"; echo "  driver = passwd-file"; echo "  args = scheme=PLAIN username_format=%u $d/passwd"; echo "}"
  echo "userdb {"; echo "  driver = static"; echo "  args = uid=$uid gid=$uid home=$d/home/%u"; echo "}"
  echo "mail_location = maildir:~/Maildir"; echo "first_valid_uid = 1"
  if [ "$(id -u)" != 0 ]; then echo "default_internal_user = $(id -un)"; echo "default_login_user = $(id -un)"; fi
  echo "service pop3-login {"; echo "  chroot ="; echo "  inet_listener pop3 {"; echo "    port = $pop"; echo "  }"; echo "}"
  echo "service anvil {"; echo "  chroot ="; echo "}"
} > "$d/dovecot.conf"
/usr/sbin/dovecot -F -c "$d/dovecot.conf" 2>"$d/stderr.log" &
pids+=($!)
wait_port "$pop"
mkdir -p "$work/in" "$work/in2" "$work/parts"
out=$(run pop3 "127.0.0.1:$pop tls=none" u pw list "")
check "POP3 list: $(echo "$out" | tr '\n' ' ')" test "$(echo "$out" | sed -n 2p | cut -d' ' -f1)" = 1
out=$(run pop3 "127.0.0.1:$pop tls=none" u pw all "$(win "$work/in")")
check "POP3 all: $(echo "$out" | head -2 | tr '\n' ' ')" test "$(ls "$work/in" | grep -c '\.eml$')" = 1
saved=$(ls "$work/in"/*.eml 2>/dev/null | head -1)
check "POP3: the message byte for byte (CR LF)" cmp -s <(sed 's/$/\r/' "$d/home/u/Maildir/"*/1.eml*) "$saved"
out=$(run pop3 "127.0.0.1:$pop tls=starttls cacert=$ca" u pw all "$(win "$work/in2")")
check "POP3 STLS (OpenSSL): $(echo "$out" | head -1)" test "$(ls "$work/in2" | grep -c '\.eml$')" = 1
if [ -n "$saved" ]; then
  out=$(run mime "$(win "$saved")" "$(win "$work/parts")")
  check "MIME (GMime): Subject decoded from ISO-2022-JP" grep -q "Subject: 日本語" <<<"$out"
  check "MIME (GMime): body from ISO-8859-2 by the system's code page" grep -q "body:Příliš žluoučký" <<<"$out"
  check "MIME (GMime): attachment saved" cmp -s <(printf '\0\1\2\3') "$work/parts/a.bin"
fi

# FTP: vsftpd, anonymous into a writable folder, plain and AUTH TLS.
f=$work/ftp ftp=$(free_port)
mkdir -p "$f/root/up" && chmod 555 "$f/root" && chmod 777 "$f/root/up"
{
  echo "listen=YES"; echo "listen_address=127.0.0.1"; echo "listen_port=$ftp"; echo "background=NO"
  echo "seccomp_sandbox=NO"; echo "anonymous_enable=YES"; echo "local_enable=NO"; echo "no_anon_password=YES"
  echo "anon_root=$f/root"; echo "write_enable=YES"; echo "anon_upload_enable=YES"; echo "anon_other_write_enable=YES"
  echo "anon_umask=022"; echo "pasv_address=127.0.0.1"; echo "pasv_min_port=40000"; echo "pasv_max_port=40100"
  echo "ssl_enable=YES"; echo "allow_anon_ssl=YES"; echo "force_local_data_ssl=NO"; echo "force_local_logins_ssl=NO"
  echo "require_ssl_reuse=YES"; echo "rsa_cert_file=$work/cert.pem"; echo "rsa_private_key_file=$work/key.pem"
  echo "vsftpd_log_file=$f/vsftpd.log"
  [ "$(id -u)" = 0 ] || echo "run_as_launching_user=YES"
} > "$f/vsftpd.conf"
/usr/sbin/vsftpd "$f/vsftpd.conf" &
pids+=($!)
wait_port "$ftp"
head -c 300000 /dev/urandom > "$work/data.bin"
local_data=$(win "$work/data.bin")
out=$(run ftp 127.0.0.1 "$ftp" anonymous x - "$local_data" 2>&1)
echo "$out" | sed 's/^/     /'
check "FTP plain: every step" test "$(echo "$out" | grep -c ' ok$')" = 6
check "FTP plain: the file came back whole" cmp -s "$work/data.bin" "$work/data.bin.back"
out=$(run ftp 127.0.0.1 "$ftp" anonymous x "$ca" "$local_data" 2>&1)
echo "$out" | sed 's/^/     /'
check "FTP AUTH TLS (OpenSSL): every step" test "$(echo "$out" | grep -c ' ok$')" = 7

# Without a CA file the system's store decides (Windows' ROOT store, copied into
# OpenSSL's context): the private certificate is refused until it is put into that store.
out=$(run ftp 127.0.0.1 "$ftp" anonymous x system "$local_data" 2>&1)
echo "$out" | sed 's/^/     /'
check "FTP AUTH TLS, the system's store: the private certificate refused" grep -q "^login -5 " <<<"$out"
check "ROOT store: the test certificate added" test "$(run trust "$ca")" = "trust ok"
out=$(run ftp 127.0.0.1 "$ftp" anonymous x system "$local_data" 2>&1)
echo "$out" | sed 's/^/     /'
check "FTP AUTH TLS, the system's store holding it: every step" test "$(echo "$out" | grep -c ' ok$')" = 7
check "ROOT store: the test certificate removed" test "$(run untrust "$ca")" = "untrust ok"

# The spool program: a spool file of SendMailEx sent to the plain SMTP server, removed,
# its log line written.
spool=$work/spool
mkdir -p "$spool"
printf '%s\r\n' "$(win "$spool/log.txt")" "127.0.0.1:$plain" "to@example.test" "me@example.test" "Wine spool" "" \
  > "$spool/20270101120000.tmp"
printf 'spooled body\r\n' >> "$spool/20270101120000.tmp"
chmod 600 "$spool/20270101120000.tmp"
wine "$build/out/yzsendm.exe" /d "$(win "$spool/20270101120000.tmp")" /cp 65001 > "$work/yzsendm.out" 2>&1
status=$?
check "yzsendm: sent (status $status: $(tr -d '\r' < "$work/yzsendm.out" | head -1))" test "$status" = 0
check "yzsendm: the mail arrived" grep -q "Wine spool" "$work/smtp/3.eml"
check "yzsendm: the spool file removed" test ! -e "$spool/20270101120000.tmp"
check "yzsendm: the log line" grep -q "sent" "$spool/log.txt"
check "POP3: saved paths joined by a backslash" grep -q 'in\\2027' <<<"$(run pop3 "127.0.0.1:$pop tls=none" u pw all "$(win "$work/in")")"

# The fetch library (yzinetx.dll, libcurl with Schannel): HTTP and HTTPS from Python's
# server, into a file.
h=$work/http http=$(free_port) https=$(free_port)
mkdir -p "$h" && head -c 100000 /dev/urandom > "$h/page.bin"
(cd "$h" && exec /usr/bin/python3 -m http.server --bind 127.0.0.1 "$http" >/dev/null 2>&1) &
pids+=($!)
(cd "$h" && exec /usr/bin/python3 -c 'import http.server, ssl, sys
s = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), http.server.SimpleHTTPRequestHandler)
c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); c.load_cert_chain(sys.argv[2], sys.argv[3])
s.socket = c.wrap_socket(s.socket, server_side=True); s.serve_forever()' "$https" "$work/cert.pem" "$work/key.pem" >/dev/null 2>&1) &
pids+=($!)
wait_port "$http" && wait_port "$https"
out=$(run w3get "http://127.0.0.1:$http/page.bin $(win "$work/page1.bin")")
check "W3get HTTP: $out, the file whole" cmp -s "$h/page.bin" "$work/page1.bin"
out=$(run w3get "https://localhost:$https/page.bin $(win "$work/page2.bin") cacert=$ca")
check "W3get HTTPS (Schannel): $out, the file whole" cmp -s "$h/page.bin" "$work/page2.bin"

# Peers that misbehave (tests/mail/pop3_peer.py), time-out 2 s: a server that never
# answers, one that drops inside RETR, one that drips the message a byte each 0.2 s.
# Each call must end within the time-out (Wine's own start included: bound T + 2.5 s)
# and save nothing that is not whole.
peer_port() {  # peer_port FILE: the first line the peer wrote (its port)
  for _ in $(seq 100); do [ -s "$1" ] && { head -1 "$1"; return 0; }; sleep 0.1; done
  return 1
}
elapsed_run() {  # elapsed_run OUTVAR ARGS...: runs the driver, sets ELAPSED (seconds)
  local t0; t0=$(date +%s.%N)
  printf -v "$1" '%s' "$(run "${@:2}")"
  ELAPSED=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
}
within() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
/usr/bin/python3 "$top/tests/mail/pop3_peer.py" silent > "$work/silent.port" &
pids+=($!)
silent=$(peer_port "$work/silent.port")
mkdir -p "$work/in-silent"
elapsed_run out pop3 "127.0.0.1:$silent tls=none timeout=2" u pw all "$(win "$work/in-silent")"
check "POP3 silent server: timed out ($(echo "$out" | head -1 | cut -c1-60))" grep -q "timed out" <<<"$out"
check "POP3 silent server: ended in $ELAPSED s (time-out 2 s)" within "$ELAPSED" 4.5
for fault in drop drip-data; do
  mkdir -p "$work/in-$fault"
  printf '{"user":"u","password":"pw","messages":[{"uid":"m1","data":"Subject: %s\\r\\n\\r\\n%s\\r\\n"}],"faults":[{"at":"RETR","do":"%s","rate":0.2}]}' \
    "$fault" "$(printf 'line%.0s ' $(seq 40))" "$fault" > "$work/$fault.json"
  /usr/bin/python3 "$top/tests/mail/pop3_peer.py" script "$work/$fault.json" > "$work/$fault.port" &
  pids+=($!)
  port=$(peer_port "$work/$fault.port")
  elapsed_run out pop3 "127.0.0.1:$port tls=none timeout=2" u pw all "$(win "$work/in-$fault")"
  check "POP3 $fault inside RETR: failed ($(echo "$out" | head -1 | cut -c1-60))" test "$(echo "$out" | head -1 | cut -d' ' -f2)" != 1
  check "POP3 $fault inside RETR: nothing saved" test -z "$(ls -A "$work/in-$fault")"
  check "POP3 $fault inside RETR: ended in $ELAPSED s (time-out 2 s)" within "$ELAPSED" 4.5
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
