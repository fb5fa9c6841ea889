#!/usr/bin/env bash
# Installs what is missing, builds the program and the device simulator
# (build/devsim) and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target kestrune devsim user_guide
exec build/src/app/kestrune "$@"
