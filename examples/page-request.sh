#!/bin/bash
# A typical page request, step by step, through the yorozu host: an upload form posts
# a multipart/form-data body (upload.body: Shift_JIS fields and a file); the page reads
# its fields, saves the file, checks and converts it, and builds its answer.
# Run it through scripts/demo.sh (which builds and registers the component), or with
# yorozu on PATH and the component registered.
set -uo pipefail
cd "$(dirname "$0")"
out=$(mktemp -d "${TMPDIR:-/tmp}/yorozu-demo-XXXXXX")
trap 'rm -rf "$out"' EXIT
step() { printf '\n== %s\n$ %s\n' "$1" "${*:2}"; "${@:2}"; }

step "The methods the main object offers (first lines)" \
  bash -c 'yorozu methods Yorozu | head -n 6'

step "Read the form fields and the uploaded file's name and size (one object, one body)" \
  yorozu call Yorozu Form @upload.body name + Form @upload.body mail + Form @upload.body comment \
    + FormFileName @upload.body photo + FormFileSize @upload.body photo

step "Save the upload, then fingerprint the saved file" \
  yorozu call Yorozu FormSaveAs @upload.body photo "$out/memo.txt" + MD5 "$out/memo.txt" i:1

step "Which code is the saved file in? (1 Shift_JIS, 2 EUC-JP, 3 JIS, 4 UTF-16, 5 UTF-8)" \
  yorozu call --json Yorozu Kconv "@$out/memo.txt" i:0

step "Convert it to UTF-8 for the archive (the value: bytes written)" \
  yorozu call Yorozu KconvFile "$out/memo.txt" "$out/memo.utf8" i:5
[ -f "$out/memo.utf8" ] && cat "$out/memo.utf8"

step "Split the comment into sentences, escape it for the answer page" \
  yorozu call Yorozu Split '/[：。]/k' '表示テスト：ソフトの感想です。' + RepTagChar '<b>"A&B"</b>'

step "Format the receipt line" \
  yorozu call Yorozu sprintf 'No.%06d' i:42 + strftime '%Y-%m-%d %H:%M' + Base64 '山田 太郎'

step "The object's code page, changed and restored, as JSON" \
  yorozu call --json Yorozu CodePage + CodePage i:65001 + CodePage + CodePage i:-1 + CodePage
