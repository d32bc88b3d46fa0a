#!/usr/bin/env bash
# Builds everything and runs the whole test suite through CTest.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLMERE_BUILD_DIR:-$here/build}"

bash "$here/scripts/build.sh"
cd "$build"
ctest --output-on-failure -j "${QUILLMERE_JOBS:-$(nproc)}"
