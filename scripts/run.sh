#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found (DISPLAY is not set): start Kardelo from a desktop session," >&2
  echo "or try it without one: build/app/kardelo-batch examples/zinc_soil.txt --bin 50 --max 500" >&2
  exit 1
fi
exec build/app/kardelo "$@"
