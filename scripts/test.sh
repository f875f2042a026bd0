#!/usr/bin/env bash
# Sets up, builds and runs every test: a plain build, then the same tests with
# AddressSanitizer and UndefinedBehaviorSanitizer, and with ThreadSanitizer;
# last, a short fuzzing run of the push dispatch.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
passed=0
# Runs ctest on a build folder and adds its tests to the count (set -e stops at a failure).
run_tests() {
  local log
  log=$(mktemp)
  ctest --test-dir "$@" --output-on-failure -j"$jobs" | tee "$log"
  passed=$((passed + $(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)))
  rm -f "$log"
}

echo "== plain build"
bash scripts/build.sh build
run_tests build

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
bash scripts/build.sh build-asan -DVRAX_SANITIZE=address -DVRAX_BENCHMARKS=OFF
UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp" \
  run_tests build-asan

echo "== ThreadSanitizer: every test (the push handler table from two threads among them)"
bash scripts/build.sh build-tsan -DVRAX_SANITIZE=thread -DVRAX_BENCHMARKS=OFF
TSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
  run_tests build-tsan

echo "== libFuzzer: arbitrary JSON through the push dispatch"
# Warnings are not errors here: clang warns about things gcc does not.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVRAX_SANITIZE=address -DVRAX_FUZZERS=ON -DVRAX_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzz_push_dispatch
corpus=$(mktemp -d)
cp tests/fuzz/corpus/push_dispatch/* "$corpus"/
ASAN_OPTIONS=detect_leaks=0 ./build-fuzz/fuzz_push_dispatch -max_total_time=20 "$corpus"
rm -rf "$corpus"

echo "tests: $passed passed, 0 failed"
