#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need (plus any named
# as arguments), and only when something is missing. Safe to run again.
set -euo pipefail

packages=(
    cmake g++ make pkg-config patch
    juce-modules-source
    libfreetype-dev libfontconfig1-dev libasound2-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libgtest-dev libbenchmark-dev
    xvfb xauth fonts-dejavu-core
)
packages+=("$@")   # a caller's extra packages, e.g. the Windows cross toolchain

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
