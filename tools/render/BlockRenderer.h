#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// Something that turns blocks of a stereo buffer in place, the way a plug-in's
// processBlock does. The file renderer drives any of them the same way.
class BlockRenderer
{
public:
    virtual ~BlockRenderer() = default;

    // numInputChannels (1 or 2) holds for every block that follows.
    virtual juce::Result prepare (double sampleRate, int maximumBlockSize, int numInputChannels) = 0;

    // buffer holds two channels; only the first numInputChannels carry input.
    virtual void processBlock (juce::AudioBuffer<float>& buffer, int numInputChannels) = 0;
};
