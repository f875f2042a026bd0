#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config         # the build
  libjavascriptcoregtk-4.1-dev      # the script engine
  libturbojpeg0-dev                 # JPEG encoding and decoding
  libpng-dev                        # PNG decoding of picked photos
  nlohmann-json3-dev                # JSON for scenarios, traces and script values
  libgtest-dev libgmock-dev         # tests
  libbenchmark-dev                  # benchmarks
  clang libclang-rt-14-dev          # the fuzz targets (libFuzzer)
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi
