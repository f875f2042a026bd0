#!/usr/bin/env bash
# run.sh [BUILD_DIR]: runs every benchmark built in BUILD_DIR (default build)
# and prints the machine's line and every result line; exits 1 when one failed.
set -uo pipefail
dir="${1:-build}"
status=0
first=1
for name in launch script_host push_dispatch picker_save scenario; do
  output="$("$dir/bench_$name" 2>&1)" || { status=1; echo "bench_$name failed:" >&2; echo "$output" >&2; }
  if [ "$first" = 1 ]; then
    grep '^machine ' <<<"$output"
    first=0
  fi
  grep '^result ' <<<"$output"
done
exit "$status"
