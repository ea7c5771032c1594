#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ and runs each for a bounded
# time (FUZZ_SECONDS, 60 by default) from the seed corpus. Fails on a crash,
# a leak, undefined behaviour or a timeout.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARDELO_CORE_ONLY=ON \
  -DKARDELO_BUILD_BENCH=OFF -DKARDELO_FUZZ=ON -DKARDELO_SANITIZE=address,undefined >/dev/null
cmake --build build-fuzz --target LeadingNumberFuzz SampleTextFuzz FitFuzz ReaderAgreementFuzz TableReaderFuzz ProjectFuzz
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in LeadingNumberFuzz:leading_number SampleTextFuzz:sample_text FitFuzz:fit ReaderAgreementFuzz:sample_text TableReaderFuzz:table ProjectFuzz:project; do
  name="${target%%:*}"
  corpus="${target##*:}"
  work="build-fuzz/corpus-$corpus"
  mkdir -p "$work"
  echo "Fuzzing $name for ${seconds}s" >&2
  "build-fuzz/fuzz/$name" "$work" "fuzz/corpus/$corpus" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 2>"build-fuzz/$name.log" || {
    tail -50 "build-fuzz/$name.log" >&2
    exit 1
  }
  grep -E "stat::number_of_executed_units|Done" "build-fuzz/$name.log" >&2 || true
done
