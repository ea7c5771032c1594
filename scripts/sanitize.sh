#!/usr/bin/env bash
# Builds the core, its tests and the batch command with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ and runs those tests.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKARDELO_CORE_ONLY=ON \
  -DKARDELO_BUILD_BENCH=OFF -DKARDELO_SANITIZE=address,undefined >/dev/null
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
