#!/usr/bin/env bash
# Checks, in a second, that the fuzz step's compiler can link a fuzz target
# with its sanitizers and that a crash would be printed with names, so that a
# machine without clang's runtimes fails at once with the package to install
# instead of after the long builds before the fuzz step.
set -euo pipefail

fail() {
  echo "fuzz toolchain: $1" >&2
  echo "fuzz toolchain: install it with: apt-get install --no-install-recommends $2 (or run scripts/deps.sh)" >&2
  exit 1
}

command -v clang++ >/dev/null || fail "clang++ is missing" clang
major=$(clang++ -dumpversion | cut -d. -f1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/target.cpp" <<'CPP'
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return size > 0 && data[0] == 0 ? 0 : 0;
}
CPP
if ! clang++ -fsanitize=fuzzer,address,undefined "$work/target.cpp" -o "$work/target" 2>"$work/link.txt"; then
  sed -n '1,5p' "$work/link.txt" >&2
  fail "clang++ cannot link a fuzz target with AddressSanitizer and UndefinedBehaviorSanitizer (libFuzzer and sanitizer runtimes missing)" \
       "libclang-rt-$major-dev"
fi
# Without the symbolizer a crash's stack has no function names.
command -v llvm-symbolizer >/dev/null || fail "llvm-symbolizer is missing" llvm
"$work/target" -runs=10 >"$work/run.txt" 2>&1 || { sed -n '1,10p' "$work/run.txt" >&2; fail "a linked fuzz target does not run" "libclang-rt-$major-dev"; }
