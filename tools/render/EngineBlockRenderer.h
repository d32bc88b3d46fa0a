#pragma once

#include "BlockRenderer.h"

#include "engine/ReverbEngine.h"

// Runs the reverb engine directly, with the same steps per block as the plug-in's
// processor: flush-to-zero, mono input copied to the right channel, the parameter
// record handed over, then the engine's loop on both channels.
class EngineBlockRenderer : public BlockRenderer
{
public:
    EngineBlockRenderer (const AdvancedSettings& settings, float mixPercent);

    juce::Result prepare (double sampleRate, int maximumBlockSize, int numInputChannels) override;
    void processBlock (juce::AudioBuffer<float>& buffer, int numInputChannels) override;

private:
    EngineParams makeParams() const;

    AdvancedSettings settings;
    float mixPercent;
    ReverbEngine engine;
};
