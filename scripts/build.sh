#!/usr/bin/env bash
# Configures (warnings as errors; a new folder with Ninja) and builds into a folder.
set -euo pipefail
usage() {
  cat <<'USAGE'
usage: bash scripts/build.sh DIR [cmake options...]
  Configures the project into the folder DIR and builds everything there.
  e.g.  bash scripts/build.sh build
        bash scripts/build.sh build-asan -DVRAX_SANITIZE=address -DVRAX_BENCHMARKS=OFF
  The configurations that scripts/test.sh uses are presets: cmake --list-presets
USAGE
}
case "${1:-}" in
  "") usage >&2; exit 2 ;;
  -h|--help) usage; exit 0 ;;
esac
cd "$(dirname "$0")/.."
dir="$1"; shift
generator=()
# A folder configured before keeps its generator.
[ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S . -B "$dir" "${generator[@]}" -DVRAX_WERROR=ON "$@" >/dev/null
cmake --build "$dir"
