#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing: as root,
# or through sudo. Without either it names the missing packages and the command
# that installs them, and fails.
set -euo pipefail

packages=(
  cmake ninja-build make g++ pkg-config  # the build
  libjavascriptcoregtk-4.1-dev      # the script engine
  libturbojpeg0-dev                 # JPEG encoding and decoding
  libpng-dev                        # PNG decoding of picked photos
  nlohmann-json3-dev                # JSON for scenarios, traces and script values
  libgtest-dev libgmock-dev         # tests
  libbenchmark-dev                  # benchmarks
  clang libclang-rt-14-dev          # the fuzz targets (libFuzzer), only for the fuzz stage
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

install=(apt-get install -y "${missing[@]}")
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "setup: these packages are missing: ${missing[*]}" >&2
  echo "setup: install them as root with: apt-get update && ${install[*]}" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}" >&2
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive "${install[@]}" -qq >/dev/null
