#!/usr/bin/env bash
# Installs what is missing, builds what the window needs and starts the
# program. Only the program, kardelo-batch and its report module are built,
# not the tests and benchmarks (scripts/test.sh builds everything), so the
# first build takes about half as long.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The settings of scripts/build.sh, so that both scripts share build/.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARDELO_CORE_ONLY=OFF -DKARDELO_BUILD_BENCH=ON >/dev/null
cmake --build build --target kardelo kardelo-batch kardelo_batch_report_module
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found (DISPLAY is not set): start Kardelo from a desktop session," >&2
  echo "or try it without one: build/app/kardelo-batch examples/zinc_soil.txt --bin 50 --max 500" >&2
  exit 1
fi
exec build/app/kardelo "$@"
