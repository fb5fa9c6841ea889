#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz and runs each for a bounded time
# (FUZZ_SECONDS, 30 by default, so that the whole step stays near three
# minutes). A crash, a sanitizer report or a broken
# invariant fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/check_fuzz_toolchain.sh
seconds=${FUZZ_SECONDS:-30}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
      -DKESTRUNE_FUZZ=ON -DKESTRUNE_SANITIZE=ON -DKESTRUNE_BENCH=OFF >/dev/null
targets=(description_bits_fuzz iec101_asdu_fuzz iec101_link_fuzz journal_records_fuzz netport_frame_fuzz profiles_record_fuzz)
cmake --build build-fuzz --target "${targets[@]}"

for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t
  mkdir -p "$corpus"
  # Inputs kept in the repository (fuzz/corpus/<target>) are run first and
  # seed the run; what the run finds stays in build-fuzz.
  seeds=()
  if [ -d "fuzz/corpus/$t" ]; then seeds=("fuzz/corpus/$t"); fi
  echo "== $t (${seconds} s)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build-fuzz/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/$t-" "$corpus" ${seeds[@]+"${seeds[@]}"}
done
