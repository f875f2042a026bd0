#!/usr/bin/env bash
# Sets up, builds the app and its script bundle, and runs the app on its
# default scenario; the trace goes to standard output, the build's progress to
# standard error. Extra arguments go to the app (see `build/vrax --help`).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset plain >/dev/null
cmake --build build --target vrax vrax_bundle >&2
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
./build/vrax --scenario scenarios/default.jsonl --data "$data" "$@"
