#pragma once

#include "engine/EngineParams.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <iterator>

// IDs and defaults of the two main parameters, in the units the host shows (percent).
namespace ParamIds
{
    inline constexpr const char* open = "open";
    inline constexpr const char* mix  = "mix";
}

namespace ParamDefaults
{
    inline constexpr float open = 35.0f;
    inline constexpr float mix  = 50.0f;
}

// One advanced parameter as the layout, the macro and the editor's advanced panel see it.
// The lower end of every range is 0.
struct AdvancedParamInfo
{
    const char* id;
    const char* name;
    const char* unit;   // "ms" also selects the skewed range and the one-decimal text
    float maximum;
};

// The row index is the same everywhere: the field of AdvancedSettings, the index of the
// conversions, of formatAdvancedValue and getMacroValue, and the editor's column.
inline constexpr std::array<AdvancedParamInfo, 6> advancedParamTable {{
    { "size",      "Size",      "%",  100.0f },
    { "diffusion", "Diffusion", "%",  100.0f },
    { "spread",    "Spread",    "%",  100.0f },
    { "feedback",  "Feedback",  "%",  99.0f  },
    { "modDepth",  "Mod Depth", "ms", 5.0f   },
    { "modRate",   "Mod Rate",  "%",  100.0f },
}};

// Row i is field i of AdvancedSettings: each row's ID names its field.
namespace AdvancedTableCheck
{
    constexpr bool sameText (const char* a, const char* b)
    {
        while (*a != '\0' && *a == *b)
        {
            ++a;
            ++b;
        }
        return *a == *b;
    }

    constexpr bool rowsNameTheFields()
    {
        if (advancedParamTable.size() != std::size (AdvancedSettings::fieldNames))
            return false;

        for (size_t i = 0; i < advancedParamTable.size(); ++i)
            if (! sameText (advancedParamTable[i].id, AdvancedSettings::fieldNames[i]))
                return false;

        return true;
    }

    static_assert (rowsNameTheFields(), "the advanced rows must follow the fields of AdvancedSettings");
}

// The eight parameters in the order the host lists them.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// The eight parameters of a tree state built from createParameterLayout, looked up by ID once,
// so that the audio thread and the editor never search the tree. The values are the
// parameters' own atomics, in the units the host shows.
struct ParameterRefs
{
    explicit ParameterRefs (juce::AudioProcessorValueTreeState& state);

    juce::RangedAudioParameter& open;
    juce::RangedAudioParameter& mix;
    std::array<juce::RangedAudioParameter*, 6> advanced {};   // rows of advancedParamTable

    std::atomic<float>& openValue;
    std::atomic<float>& mixValue;
    std::array<std::atomic<float>*, 6> advancedValues {};
};

// Text of Opening and Mix: the value rounded to an integer. Texts are never shortened.
juce::String integerValueText (float value, int maximumStringLength);

// Text function of advanced row `row`, holding the row by value.
std::function<juce::String (float, int)> advancedValueText (int row);

// Text of an advanced value given in its own units, without the unit: one decimal for
// "ms", otherwise rounded to an integer.
juce::String formatAdvancedValue (int index, float value);
