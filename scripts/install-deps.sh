#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Kardelo
# need, but only when something is missing, so repeated runs cost nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-svg-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libboost-dev libcli11-dev libeigen3-dev libfast-float-dev nlohmann-json3-dev
  clang libclang-rt-14-dev
  fonts-liberation fonts-dejavu-core
  xvfb xauth poppler-utils
)
if [[ "${1:-}" == "--desktop" ]]; then
  packages+=(imagemagick xdotool)
fi
# R's gstat for the scripts/*-oracle.R scripts that write the test
# fixtures (GPL programs run on their own, never linked; CI reads the stored
# fixtures and needs no R).
if [[ "${1:-}" == "--oracle" || "${1:-}" == "--oracles" || "${1:-}" == "--gstat" ]]; then
  packages+=(r-base-core r-cran-gstat r-cran-sp)
fi
# Building and checking the Debian package (scripts/package.sh).
if [[ "${1:-}" == "--package" ]]; then
  packages+=(dpkg-dev file desktop-file-utils appstream lintian man-db libxml2-utils shared-mime-info)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
