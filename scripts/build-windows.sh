#!/usr/bin/env bash
# Cross-builds the 64-bit Windows module, Release, in ./build-windows:
#   build-windows/Quillmere_artefacts/Release/VST3/Quillmere.vst3/Contents/x86_64-win/Quillmere.vst3
# together with the Windows builds of the tests (run them with scripts/test-windows.sh).
# Extra arguments go to the CMake configure step.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLMERE_WINDOWS_BUILD_DIR:-$here/build-windows}"
jobs="${QUILLMERE_JOBS:-$(nproc)}"

# Debian's MinGW-w64 (posix threads), its zlib, dpkg-source for the image libraries' source
# packages, and Wine to run what is built.
bash "$here/scripts/deps.sh" \
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev dpkg-dev \
    wine wine64

bash "$here/scripts/windows-deps.sh" "$build/deps"

# Debian's JUCE package config imports the host-built juceaide, which the cross build uses as is.
juce_dir="$(dirname "$(dpkg -L juce-modules-source | grep '/JUCEConfig\.cmake$' | head -n1)")"

cmake -S "$here" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DJUCE_DIR="$juce_dir" \
    -DQUILLMERE_WINDOWS_DEPS_PREFIX="$build/deps/prefix" \
    -DQUILLMERE_BUILD_BENCH=OFF \
    -DQUILLMERE_BUILD_TOOLS=ON \
    "$@"
cmake --build "$build" -j "$jobs"
