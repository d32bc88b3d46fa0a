#!/usr/bin/env bash
# The main job: installs what is missing, builds everything, installs the plug-in in
# ~/.vst3, makes a short dry sound (clicks and a chord) and renders it through the
# installed plug-in, loaded as a host loads it, at two settings.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLMERE_BUILD_DIR:-$here/build}"
out="${QUILLMERE_DEMO_DIR:-$here/out}"

bash "$here/scripts/build.sh"

# Installed where Linux VST3 hosts look for per-user plug-ins, replacing an older copy.
bundle="$build/Quillmere_artefacts/Release/VST3/Quillmere.vst3"
installed="$HOME/.vst3/Quillmere.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$installed"
cp -R "$bundle" "$installed"

mkdir -p "$out"
"$build/tools/demo-sound/quillmere-demo-sound" "$out/demo-dry.wav"
render=("$build/tools/render/quillmere-render" --module "$installed")
"${render[@]}" --opening 35 --mix 50 --tail 4 "$out/demo-dry.wav" "$out/demo-opening-35.wav"
"${render[@]}" --opening 100 --mix 60 --tail 8 "$out/demo-dry.wav" "$out/demo-opening-100.wav"

echo
echo "Demo sound (dry):           $out/demo-dry.wav"
echo "Through the reverb:         $out/demo-opening-35.wav (Opening 35 %, Mix 50 %)"
echo "                            $out/demo-opening-100.wav (Opening 100 %, Mix 60 %)"
echo "VST3 plug-in, installed:    $installed"
