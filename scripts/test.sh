#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in a
# normal build and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# The fuzz step comes last: a compiler that cannot link its targets is told
# now, not after the builds.
bash scripts/check_fuzz_toolchain.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== build"
# Line tables only (-g1): enough for a failure's stack, and the two builds
# compile markedly faster than with full debug information.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_WERROR=ON \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
cmake --build build -j "$jobs"
log_dir=$(mktemp -d)
trap 'rm -rf "$log_dir"' EXIT

echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600 | tee "$log_dir/normal.txt"

echo "== sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRUNE_WERROR=ON \
      -DKESTRUNE_SANITIZE=ON -DKESTRUNE_BENCH=OFF "-DCMAKE_CXX_FLAGS_DEBUG=-g1" >/dev/null
cmake --build build-asan -j "$jobs"
echo "== sanitizer tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900 | tee "$log_dir/asan.txt"

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzz"
  bash scripts/fuzz.sh
fi

# One closing line over both runs.
total() { sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$1" | tail -n 1; }
read -r failed_n total_n < <(total "$log_dir/normal.txt")
read -r failed_a total_a < <(total "$log_dir/asan.txt")
echo "tests: $((total_n - failed_n + total_a - failed_a)) passed, $((failed_n + failed_a)) failed"
