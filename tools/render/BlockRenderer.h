#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Something that turns blocks of a stereo buffer in place, the way a plug-in's
// processBlock does. The file renderer drives any of them the same way.
class BlockRenderer
{
public:
    virtual ~BlockRenderer() = default;

    virtual void prepare (double sampleRate, int maximumBlockSize) = 0;

    // buffer holds two channels; only the first numInputChannels carry input.
    virtual void processBlock (juce::AudioBuffer<float>& buffer, int numInputChannels) = 0;
};
