#!/usr/bin/env bash
# Installs what is needed, then builds and tests the suite twice (normal, and with
# AddressSanitizer + UndefinedBehaviorSanitizer), then runs the fuzzers for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each stage says when it starts, counted from the start of the run.
stage() { echo "== $1 at $((SECONDS / 60)) min $((SECONDS % 60)) s"; }
stage "packages"
scripts/install-deps.sh
jobs=$(nproc)
stage "normal build"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
stage "normal tests"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
stage "sanitizer build"

# The sanitizer build is made with clang so that the fuzzers are built in it too: every object
# carries libFuzzer's coverage, the tests link without its main, the fuzzers with it.
cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHXT_SANITIZE=ON -DHXT_FUZZ=ON -DHXT_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-san -j "$jobs"
stage "sanitizer tests"
# Test programs link module code that the images they load carry too: the same definitions
# twice by design.
export ASAN_OPTIONS=detect_leaks=1:detect_odr_violation=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-san --output-on-failure -j "$jobs" --timeout 900 -LE fuzz
stage "fuzzers"
ctest --test-dir build-san --output-on-failure -j "$jobs" --timeout 120 -L fuzz
stage "done"
