#!/usr/bin/env bash
# The whole test suite: builds everything and runs the Linux suite through CTest, then
# cross-builds the 64-bit Windows module and runs its tests under Wine.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLMERE_BUILD_DIR:-$here/build}"

bash "$here/scripts/build.sh"
(cd "$build" && ctest --output-on-failure -j "${QUILLMERE_JOBS:-$(nproc)}")

bash "$here/scripts/test-windows.sh"
