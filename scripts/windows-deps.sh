#!/usr/bin/env bash
# Builds the image libraries that JUCE's graphics module needs (libpng, libjpeg-turbo) as static
# MinGW-w64 libraries, from Debian's own source packages, into one prefix inside the Windows
# build folder. Debian's JUCE leaves these libraries out of its sources and Debian ships no MinGW
# build of them; zlib comes from Debian's libz-mingw-w64-dev.
#
# The source packages are fetched with a private apt state (its own source list, lists and
# download cache under the build folder): nothing under /etc is changed. A stamp keyed to this
# script and the toolchain file makes a second run a no-op.
#
# Usage: windows-deps.sh <deps-folder>; the libraries end up in <deps-folder>/prefix.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$(mkdir -p "$1" && cd "$1" && pwd)"
prefix="$deps/prefix"
toolchain="$here/cmake/mingw-w64-x86_64.cmake"
jobs="${QUILLMERE_JOBS:-$(nproc)}"

stamp_key="$(cat "${BASH_SOURCE[0]}" "$toolchain" | sha256sum | cut -d' ' -f1)"
if [ -f "$prefix/.stamp" ] && [ "$(cat "$prefix/.stamp")" = "$stamp_key" ]; then
    exit 0
fi
rm -rf "$prefix" "$deps/src" "$deps/build"

# ---- Source packages through a private apt state ------------------------------------------------
# The main archive of this release, as the system's own apt configuration names it (read from
# the configuration itself, so it works before the system's package lists were ever fetched).
. /etc/os-release
archive="$(apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
           | awk -v c="$VERSION_CODENAME" '$2 == c && $3 == "main" { print $1; exit }')"
if [ -z "$archive" ]; then
    echo "windows-deps: no main archive for $VERSION_CODENAME in the apt configuration" >&2
    exit 1
fi

apt_state="$deps/apt"
mkdir -p "$apt_state/lists/partial" "$apt_state/archives/partial" "$apt_state/parts"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive $VERSION_CODENAME main" \
    > "$apt_state/sources.list"
apt_opts=(
    -qq
    -o "Dir::Etc::SourceList=$apt_state/sources.list"
    -o "Dir::Etc::SourceParts=$apt_state/parts"
    -o "Dir::State::Lists=$apt_state/lists"
    -o "Dir::Cache::Archives=$apt_state/archives"
    -o "Dir::Cache::pkgcache="
    -o "Dir::Cache::srcpkgcache="
    -o "APT::Sandbox::User=root"
    -o "Debug::NoLocking=1"
)
apt-get "${apt_opts[@]}" update
mkdir -p "$deps/src"
(cd "$deps/src" && apt-get "${apt_opts[@]}" source libpng1.6 libjpeg-turbo >/dev/null)

png_src="$(find "$deps/src" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n1)"
jpeg_src="$(find "$deps/src" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n1)"

sysroot=/usr/x86_64-w64-mingw32
cmake_common=(
    -G "Unix Makefiles"
    -DCMAKE_TOOLCHAIN_FILE="$toolchain"
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX="$prefix"
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON
)

# ---- libpng ---------------------------------------------------------------------------------------
cmake -S "$png_src" -B "$deps/build/png" "${cmake_common[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF \
    -DZLIB_INCLUDE_DIR="$sysroot/include" -DZLIB_LIBRARY="$sysroot/lib/libz.a" >/dev/null
cmake --build "$deps/build/png" -j "$jobs" >/dev/null
cmake --install "$deps/build/png" >/dev/null

# ---- libjpeg-turbo --------------------------------------------------------------------------------
cmake -S "$jpeg_src" -B "$deps/build/jpeg" "${cmake_common[@]}" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF >/dev/null
cmake --build "$deps/build/jpeg" -j "$jobs" >/dev/null
cmake --install "$deps/build/jpeg" >/dev/null

# JUCE includes jpeglib.h with JPEG_INTERNALS inside its own namespace, which needs the internal
# header, and it then names jpeglibNamespace::boolean. The Windows jconfig.h skips its boolean
# typedef when <rpcndr.h> was seen first (as it has been, through <windows.h>), so make it
# unconditional: the same type as rpcndr.h's, declared in JUCE's namespace.
cp "$jpeg_src/jpegint.h" "$prefix/include/"
sed -i '/^#ifndef __RPCNDR_H__/,/^#endif/{/^#ifndef __RPCNDR_H__/d;/^#endif/d}' "$prefix/include/jconfig.h"
grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h"
! grep -q '__RPCNDR_H__' "$prefix/include/jconfig.h"

echo "$stamp_key" > "$prefix/.stamp"
echo "windows-deps: static libpng and libjpeg-turbo in $prefix"
