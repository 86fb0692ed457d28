#!/bin/bash
# The upload page served for real: gunicorn starts the Flask application on a free
# loopback port (as gunicorn.conf.py says), the sample upload (../upload.body) is posted
# as a browser would, the Shift_JIS answer is printed (in UTF-8 for the terminal), and
# the server is stopped.
# Needs PYTHONPATH to reach the yorozu module and the component registered; run it
# through scripts/demo.sh, which sees to both. --serve keeps the server running
# afterwards, for a browser, until Ctrl-C.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/yorozu-upload-XXXXXX")
pid=
stop() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap stop EXIT

YOROZU_UPLOAD_DIR=$work/uploads /usr/bin/python3 -m gunicorn -c "$here/gunicorn.conf.py" --chdir "$here" \
  -b 127.0.0.1:0 app:app >"$work/gunicorn.log" 2>&1 &
pid=$!
url=
for _ in $(seq 100); do
  url=$(sed -n 's/.*Listening at: \(http:[^ ]*\).*/\1/p' "$work/gunicorn.log")
  [ -n "$url" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$url" ]; then
  cat "$work/gunicorn.log" >&2
  exit 1
fi
printf '\n== The upload page, served by gunicorn at %s\n' "$url"
printf '$ curl -s --data-binary @upload.body -H "Content-Type: multipart/form-data; boundary=..." %s/upload\n' "$url"
# Posted by Python's own client, the request the curl line above sends.
/usr/bin/python3 - "$here/../upload.body" "$url/upload" <<'POST'
import sys, urllib.request
body = open(sys.argv[1], "rb").read()
boundary = body.split(b"\r\n", 1)[0][2:].decode()
request = urllib.request.Request(sys.argv[2], data=body,
                                 headers={"Content-Type": "multipart/form-data; boundary=" + boundary})
with urllib.request.urlopen(request, timeout=30) as answer:
    sys.stdout.write(answer.read().decode("cp932"))
POST
if [ "${1:-}" = --serve ]; then
  printf '\nServing at %s/ (open it in a browser on this machine); Ctrl-C stops it.\n' "$url"
  wait "$pid" || true
else
  printf '\nTo try it in a browser: bash scripts/demo.sh --serve, then open the address it prints.\n'
fi
