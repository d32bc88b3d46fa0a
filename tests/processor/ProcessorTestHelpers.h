/*
 * Shared helpers for the processor tests. They set and read parameters through the processor's
 * parameter state, save and restore state the way a host does, make seeded noise and compare
 * buffers bit for bit. ReferenceEngine drives a bare ReverbEngine through the same
 * settings-to-engine conversion, so a test can match the processor's output exactly. WriteCounter
 * listens on every parameter and counts value writes and gesture changes.
 */
#pragma once

#include "processor/QuillmereProcessor.h"

#include <cstring>

// Takes a value in the parameter's own units and converts it to the normalised 0–1 range. It then
// sets it with host notification, so listeners such as WriteCounter see the write. The id must
// name an existing parameter.
inline void setParameter (QuillmereProcessor& processor, const char* id, float valueInUnits)
{
    auto* param = processor.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (valueInUnits));
}

// Reads the parameter's atomic raw value, in its own units rather than normalised.
inline float rawValue (const QuillmereProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

// The engine-scale settings the processor must use while the macro is in step: the advanced
// parameters' raw values as the framework holds them.
inline AdvancedSettings advancedFromParameters (const QuillmereProcessor& processor)
{
    // Value-initialised, then filled by index from advancedParamTable.
    AdvancedSettings settings {};

    // The table is walked in order, and index i tells setFromParameterValue which field the raw
    // value belongs to.
    for (int i = 0; i < (int) advancedParamTable.size(); ++i)
        settings.setFromParameterValue (i, rawValue (processor, advancedParamTable[(size_t) i].id));

    return settings;
}

// The processor's state as a host saves and restores it.
inline juce::MemoryBlock save (QuillmereProcessor& processor)
{
    // Starts empty, so after getStateInformation the block holds exactly the saved state.
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void restore (QuillmereProcessor& processor, const juce::MemoryBlock& block)
{
    // The size is narrowed to int because that is the type setStateInformation takes.
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// The same seed and size always give the same buffer. nextFloat lies in [0, 1), so samples lie in
// [-0.25, 0.25); for example, 0.5 maps to 0.5*0.5-0.25 = 0.
inline juce::AudioBuffer<float> noise (int numSamples, int seed, int numChannels = 2)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random (seed);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);

    return buffer;
}

// memcmp compares exact bit patterns rather than float equality, so signed zeros and NaN payloads
// must match too. Only the first numChannels channels are compared, and both buffers need at least
// that many.
inline bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int numChannels = 2)
{
    if (a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < numChannels; ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

// The bare engine driven the way the processor must drive it, for bit-for-bit comparisons.
struct ReferenceEngine
{
    ReverbEngine engine;

    // Parameters are set before prepare. mixPercent is a 0–100 percentage scaled by 0.01, so 50
    // becomes 0.5.
    void prepare (const AdvancedSettings& settings, float mixPercent, double sampleRate)
    {
        engine.setParameters (makeEngineParams (settings, mixPercent * 0.01f));
        engine.prepare (sampleRate);
    }

    void process (const AdvancedSettings& settings, float mixPercent, juce::AudioBuffer<float>& buffer)
    {
        // Denormal flushing changes float results, so it is on for this scope only, and a
        // bit-for-bit comparison needs the same mode on both sides.
        juce::ScopedNoDenormals noDenormals;
        engine.setParameters (makeEngineParams (settings, mixPercent * 0.01f));
        // Always processes channels 0 and 1, so the buffer must have at least two channels.
        engine.process (buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples());
    }
};

// Counts the host-notifying writes to the parameters it watches.
struct WriteCounter : juce::AudioProcessorParameter::Listener
{
    // Registers on every parameter the processor exposes and removes itself in the destructor, so
    // the counter must not outlive the processor.
    explicit WriteCounter (QuillmereProcessor& p) : processor (p)
    {
        for (auto* param : processor.getParameters())
            param->addListener (this);
    }

    ~WriteCounter() override
    {
        for (auto* param : processor.getParameters())
            param->removeListener (this);
    }

    void parameterValueChanged (int, float) override { ++writes; }
    // Begin and end are counted separately, so one complete gesture adds two.
    void parameterGestureChanged (int, bool) override { ++gestures; }

    QuillmereProcessor& processor;
    int writes = 0;
    int gestures = 0;
};
