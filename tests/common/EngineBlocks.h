#pragma once

#include "BlockLoop.h"
#include "engine/ReverbEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

// Runs a signal through a prepared engine the way the processor does: per block, flush-to-zero
// on, setParameters with the record for the block's first sample, process. The reference that
// the plug-in's output, the render tool's and the engine's own block-size tests are held to.
inline void renderEngineInBlocks (ReverbEngine& engine, float* left, float* right, int numSamples, int blockSize,
                                  const std::function<EngineParams (int)>& paramsAtSample)
{
    forEachBlock (numSamples, blockSize, [&] (int start, int length)
    {
        const juce::ScopedNoDenormals noDenormals;
        engine.setParameters (paramsAtSample (start));
        engine.process (left + start, right + start, length);
    });
}
