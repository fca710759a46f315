#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and benchmark the programs.
set -euo pipefail
packages=(cmake make g++ pkg-config libtiff-dev libgeotiff-dev libgtest-dev gdal-bin libtiff-tools "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
