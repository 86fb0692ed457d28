#!/bin/bash
# Installs what is missing to build and run (scripts/deps.txt [build] and [run]: no
# server, no test tool), builds, registers the component (in build/registry) and
# runs the demo of a typical page request on the sample data in examples/, then the
# same upload through the Python module, served by gunicorn (--serve: keep serving it
# for a browser until Ctrl-C).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh" build run
BUILD_DIR=$top/build bash "$top/scripts/build.sh" >/dev/null
export YOROZU_REGISTRY=$top/build/registry
"$top/build/out/yorozu" register >/dev/null
PATH=$top/build/out:$PATH bash "$top/examples/page-request.sh"
PYTHONPATH=$top/build/out/python bash "$top/examples/upload/serve-and-post.sh" "$@"
