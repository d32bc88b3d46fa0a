#pragma once

// What must hold for an in-process processor whatever input it was given: the parameters
// finite and inside their ranges, a save that restores to the same values and saves the
// same bytes again, and finite audio out of a prepared processor.

#include "FuzzCheck.h"

#include "../processor/ProcessorTestHelpers.h"
#include "../processor/TemporaryHome.h"
#include "processor/QuillmereProcessor.h"

#include <cmath>
#include <vector>

namespace fuzz
{
// A message thread for the processors' timers and a private home for the settings file,
// for the life of the process. No message loop runs: timer ticks come only from the checks.
// The framework stays up until the process ends: shut down by a static destructor, it would
// meet its own statics already gone.
inline const TemporaryHome& startFramework()
{
    static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
    static const TemporaryHome home;
    juce::ignoreUnused (framework);
    return home;
}

inline std::vector<float> rawValues (const QuillmereProcessor& processor)
{
    std::vector<float> values;

    for (auto* param : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (param))
            values.push_back (processor.parameters.getRawParameterValue (withId->paramID)->load());

    return values;
}

inline void checkParameters (const QuillmereProcessor& processor)
{
    for (auto* param : processor.getParameters())
    {
        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (param);
        fuzzCheck (withId != nullptr, "every parameter has an ID and a range");

        const float raw = processor.parameters.getRawParameterValue (withId->paramID)->load();
        const auto& range = withId->getNormalisableRange();
        fuzzCheck (std::isfinite (raw), "every parameter value is finite");
        fuzzCheck (raw >= range.start && raw <= range.end, "every parameter value lies in its range");

        const float normalised = withId->getValue();
        fuzzCheck (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f,
                   "every normalised parameter value lies in 0 to 1");
    }
}

// The restored values stay: the Opening macro has no pending change to apply.
inline void checkMacroInStep (QuillmereProcessor& processor)
{
    const auto before = rawValues (processor);
    processor.timerCallback();
    fuzzCheck (rawValues (processor) == before, "a macro tick changes nothing after a restore or a construction");
}

// The saved state restores, in a new instance, to the same values and flags, and that
// instance saves the same bytes.
inline void checkRoundTrip (QuillmereProcessor& processor)
{
    const auto saved = save (processor);

    QuillmereProcessor restored;
    restore (restored, saved);
    checkMacroInStep (restored);

    fuzzCheck (rawValues (restored) == rawValues (processor), "a saved state restores the values it was saved with");
    fuzzCheck (restored.advancedVisible == processor.advancedVisible, "a saved state restores the ADVANCED flag");
    fuzzCheck (restored.safeMode == processor.safeMode, "a saved state restores the SAFE flag");
    fuzzCheck (save (restored) == saved, "a restored state saves the same bytes again");
}

inline void checkProcessedBlock (QuillmereProcessor& processor)
{
    constexpr int blockSize = 512;
    processor.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (9);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            fuzzCheck (std::isfinite (buffer.getSample (c, i)), "a processed block is finite");
}

inline void checkProcessor (QuillmereProcessor& processor)
{
    checkParameters (processor);
    checkMacroInStep (processor);
    checkRoundTrip (processor);
    checkProcessedBlock (processor);
}
}
