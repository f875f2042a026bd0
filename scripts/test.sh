#!/usr/bin/env bash
# Sets up, builds and runs every test: a plain build, then the same tests with
# AddressSanitizer and UndefinedBehaviorSanitizer, and with ThreadSanitizer;
# last, a short fuzzing run of the push dispatch.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

echo "== plain build"
bash scripts/build.sh build
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
bash scripts/build.sh build-asan -DVRAX_SANITIZE=address -DVRAX_BENCHMARKS=OFF
UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp" \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== ThreadSanitizer: every test (the push handler table from two threads among them)"
bash scripts/build.sh build-tsan -DVRAX_SANITIZE=thread -DVRAX_BENCHMARKS=OFF
TSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs"

echo "== libFuzzer: arbitrary JSON through the push dispatch"
# Warnings are not errors here: clang warns about things gcc does not.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVRAX_SANITIZE=address -DVRAX_FUZZERS=ON -DVRAX_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzz_push_dispatch
corpus=$(mktemp -d)
cp tests/fuzz/corpus/push_dispatch/* "$corpus"/
ASAN_OPTIONS=detect_leaks=0 ./build-fuzz/fuzz_push_dispatch -max_total_time=20 "$corpus"
rm -rf "$corpus"
