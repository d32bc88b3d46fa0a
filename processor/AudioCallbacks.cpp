#include "processor/QuillmereProcessor.h"

#include "engine/Clamp.h"

void QuillmereProcessor::prepareToPlay (double sampleRate, int)
{
    const float mix = paramRefs.mixValue.load();
    engine.setParameters (makeEngineParams (readAdvancedSettings(), mix * 0.01f));
    engine.prepare (sampleRate);
}

// The engine keeps its buffers until the next preparation or the end of the instance.
void QuillmereProcessor::releaseResources() {}

void QuillmereProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The feedback network has no denormal guard of its own.
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();

    if (getTotalNumInputChannels() == 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    const float open = paramRefs.openValue.load();
    noteOpenValue (open);

    // Until the timer has written the curve into the advanced parameters, the sound follows
    // the curve directly, so a move of Opening is heard in this very block.
    const auto settings = changeCount.load() == appliedCount.load() ? readAdvancedSettings()
                                                                    : openingToAdvanced (open * 0.01f);

    const float mix = paramRefs.mixValue.load();
    engine.setParameters (makeEngineParams (settings, mix * 0.01f));
    engine.process (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples);
}

// The host's Bypass: the input leaves as it came, laid out as processing lays it out, so a mono
// track stays on both sides. Finite samples pass bit for bit; a NaN or an infinity would poison
// everything after the plug-in, so it leaves as silence, as it does while processing.
void QuillmereProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int numSamples = buffer.getNumSamples();

    if (getTotalNumInputChannels() == 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        float* samples = buffer.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
            samples[i] = finiteOrZero (samples[i]);
    }
}
