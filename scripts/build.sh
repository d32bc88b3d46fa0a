#!/usr/bin/env bash
# Configures and builds everything (plug-in, tools, tests, benchmark) in ./build.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLMERE_BUILD_DIR:-$here/build}"
jobs="${QUILLMERE_JOBS:-$(nproc)}"

bash "$here/scripts/deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build" -j "$jobs"
