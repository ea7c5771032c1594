#!/usr/bin/env bash
# Builds the engine, reader and window tests with ThreadSanitizer into
# build-tsan/ and runs those that start threads: the pair engine and its
# workers, the two-halves reader, cross-validation on every core, and a
# calculation in the background with its progress, Cancel, Esc and Exit, and
# the windows whose results come from workers (live binning, the map, the
# cloud, cross-validation, masking).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARDELO_CORE_ONLY=OFF \
  -DKARDELO_BUILD_BENCH=OFF -DKARDELO_SANITIZE=thread >/dev/null
cmake --build build-tsan --target core_thread_tests ui_thread_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
build-tsan/tests/core_thread_tests --gtest_brief=1 \
  --gtest_filter='CalculateVariogram.*:CalculateVariogramMap.*:Directions.*:Variogram3d.*:ParseSampleText.*:ReadSampleFile.*:SortedByX.*:CrossValidate.*:PairCloud.*:PairCloudParts.*'
QT_QPA_PLATFORM=offscreen QT_QPA_FONTDIR=/usr/share/fonts/truetype build-tsan/tests/ui_thread_tests --gtest_brief=1 \
  --gtest_filter='BackgroundJob.*:StatisticsWindow.*:CancelCalculation.*:Flows.*:LiveBinning.*:VariogramMapWindow.*:VariogramCloud.*:CrossValidationWindow.*:Masking.*:CloudWindow.*'
