#!/usr/bin/env bash
# Configures and builds Kardelo into build/ (Release with debug info).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARDELO_CORE_ONLY=OFF -DKARDELO_BUILD_BENCH=ON "$@" >/dev/null
cmake --build build
