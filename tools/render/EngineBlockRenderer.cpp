/*
 * Runs the reverb engine directly. A parameter record is rebuilt from the stored settings and the
 * mix (percent scaled to 0..1) in prepare and again before every block, then the engine processes
 * both channels in place.
 */
#include "EngineBlockRenderer.h"

EngineBlockRenderer::EngineBlockRenderer (const AdvancedSettings& s, float mix)
    : settings (s), mixPercent (mix)
{
}

EngineParams EngineBlockRenderer::makeParams() const
{
    return makeEngineParams (settings, mixPercent * 0.01f);
}

juce::Result EngineBlockRenderer::prepare (double sampleRate, int, int)
{
    engine.setParameters (makeParams());
    engine.prepare (sampleRate);
    return juce::Result::ok();
}

void EngineBlockRenderer::processBlock (juce::AudioBuffer<float>& buffer, int numInputChannels)
{
    const juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    // Mono input is copied to the right channel so the engine gets the same signal on both sides.
    if (numInputChannels == 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    engine.setParameters (makeParams());
    engine.process (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples);
}
