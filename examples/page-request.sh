#!/bin/bash
# What a page script does with the component, step by step, through the yorozu host.
# Run it through scripts/demo.sh (which builds and registers), or with yorozu on PATH
# and the component registered.
set -uo pipefail
cd "$(dirname "$0")"
step() { printf '\n== %s\n$ %s\n' "$1" "${*:2}"; "${@:2}"; }

step "The methods the main object offers (first lines)" bash -c 'yorozu methods Yorozu | head -n 8'
step "The object's code page, changed and restored on one object" \
  yorozu call Yorozu CodePage + CodePage i:65001 + CodePage + CodePage i:-1 + CodePage
step "The same call as JSON, as scripts read it" yorozu call --json Yorozu CodePage
