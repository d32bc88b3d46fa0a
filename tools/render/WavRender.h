#pragma once

#include "BlockRenderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

struct WavRenderSummary
{
    double sampleRate = 0.0;
    int inputChannels = 0;
    juce::int64 inputFrames = 0;
    juce::int64 outputFrames = 0;
};

// Reads a mono or stereo WAV file, runs it block by block through the renderer with
// tailSeconds of silence appended, and writes a stereo 32-bit float WAV file at the same
// rate. The output appears only when complete: it is written to a temporary file beside
// the target and moved into place at the end, so a failure leaves nothing behind.
juce::Result renderWavFile (const juce::File& input, const juce::File& output, BlockRenderer& renderer,
                            int blockSize, double tailSeconds, WavRenderSummary& summary);
