#!/usr/bin/env bash
# Sets up, builds and runs the app on its default scenario; the trace goes to
# standard output. Extra arguments go to the app (see `build/vrax --help`).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build >/dev/null
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
./build/vrax --scenario scenarios/default.jsonl --data "$data" "$@"
