#!/usr/bin/env bash
# Sets up, builds and runs every test, in stages, each a preset of
# CMakePresets.json: a plain build, then the same tests with AddressSanitizer
# and UndefinedBehaviorSanitizer, then with ThreadSanitizer; last, a short
# libFuzzer run of every fuzz target. Arguments name the stages to run
# (plain, asan, tsan, fuzz); none runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(plain asan tsan fuzz)
for stage in "${stages[@]}"; do
  case "$stage" in
    plain|asan|tsan|fuzz) ;;
    *) echo "usage: bash scripts/test.sh [plain|asan|tsan|fuzz]..." >&2; exit 2 ;;
  esac
done
bash scripts/setup.sh

# Tests spend part of their time waiting on other processes and threads.
jobs=$(( $(nproc) + 2 ))
passed=0
# Builds a preset and runs its tests, adding them to the count (set -e stops at a failure).
build_and_test() {
  local preset=$1 log
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  log=$(mktemp)
  ctest --preset "$preset" -j"$jobs" | tee "$log"
  passed=$((passed + $(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)))
  rm -f "$log"
}

# Each fuzz target tests/fuzz/NAME.cpp runs briefly from its seed corpus
# tests/fuzz/corpus/NAME/ (copied: libFuzzer adds what it finds), with the
# libFuzzer options of tests/fuzz/NAME.options ("key = value" lines) over
# these defaults. A crash leaves its input in build-fuzz/artifacts/NAME/.
fuzz_seconds=15
fuzz() {
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz
  local source name corpus options
  for source in tests/fuzz/*.cpp; do
    name=$(basename "$source" .cpp)
    corpus=$(mktemp -d)
    [ -d "tests/fuzz/corpus/$name" ] && cp -R "tests/fuzz/corpus/$name/." "$corpus"/
    options=(-max_len=65536 -timeout=10 -max_total_time="$fuzz_seconds")
    if [ -f "tests/fuzz/$name.options" ]; then
      while IFS='=' read -r key value; do
        key=$(echo "$key" | tr -d '[:space:]')
        value=$(echo "$value" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//')
        case "$key" in ''|'#'*|'['*) continue ;; esac
        options+=("-$key=$value")
      done < "tests/fuzz/$name.options"
    fi
    mkdir -p "build-fuzz/artifacts/$name"
    echo "-- fuzz_$name ${options[*]}"
    ASAN_OPTIONS=detect_leaks=0 "./build-fuzz/fuzz_$name" "${options[@]}" \
      -artifact_prefix="build-fuzz/artifacts/$name/" "$corpus"
    rm -rf "$corpus"
  done
}

for stage in "${stages[@]}"; do
  case "$stage" in
    plain) echo "== plain build"; build_and_test plain ;;
    asan) echo "== AddressSanitizer + UndefinedBehaviorSanitizer"; build_and_test asan ;;
    tsan) echo "== ThreadSanitizer: every test (the push handler table from two threads among them)"; build_and_test tsan ;;
    fuzz) echo "== libFuzzer: every fuzz target, ${fuzz_seconds}s each"; fuzz ;;
  esac
done

echo "tests: $passed passed, 0 failed"
