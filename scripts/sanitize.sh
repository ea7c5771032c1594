#!/usr/bin/env bash
# Builds the program and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ and runs every test there: the
# core, the window's whole road, the report and a random session.
set -euo pipefail
cd "$(dirname "$0")/.."
# Debug keeps the assertions; -O1 (the optimisation the sanitizers' own
# documentation advises) keeps the fits and the kriging's linear algebra, which
# at -O0 run fifty times slower than in a release, within the stage's time.
# GCC 12 with -fsanitize=address at -O1 warns of std::function members "maybe
# used uninitialized" inside libstdc++'s std::regex (20 times, in the headers'
# own code); in this build only, that warning is off.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1 -Wno-maybe-uninitialized" -DKARDELO_CORE_ONLY=OFF \
  -DKARDELO_BUILD_BENCH=OFF -DKARDELO_SANITIZE=address,undefined >/dev/null
cmake --build build-asan
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
