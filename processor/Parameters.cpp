/*
 * Builds the host's parameter layout and the display text for each value. Opening and Mix come
 * first as 0 to 100 percent, then one parameter per row of advancedParamTable, ranged from 0 to
 * the row's maximum, with defaults read from the Opening curve at the Opening default.
 * ParameterRefs then looks each parameter and its raw atomic up once, in table order, so index i
 * of advanced and advancedValues is always row i.
 */
#include "processor/Parameters.h"

#include "engine/EngineParams.h"

juce::String integerValueText (float value, int)
{
    return juce::String (juce::roundToInt (value));
}

std::function<juce::String (float, int)> advancedValueText (int row)
{
    return [row] (float value, int) { return formatAdvancedValue (row, value); };
}

static bool isMilliseconds (const AdvancedParamInfo& info)
{
    return juce::String (info.unit) == "ms";
}

juce::String formatAdvancedValue (int index, float value)
{
    // index must be a row of advancedParamTable, 0 to 5; for example Mod Depth 2.36 shows as
    // "2.4", while a percent row at 99.6 shows as "100".
    if (isMilliseconds (advancedParamTable[(size_t) index]))
        return juce::String ((double) value, 1);

    return juce::String (juce::roundToInt (value));
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const auto percentText = juce::AudioParameterFloatAttributes().withLabel ("%")
                                                                  .withStringFromValueFunction (integerValueText);

    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamIds::open, 1 }, "Opening",
                                                             juce::NormalisableRange<float> (0.0f, 100.0f, 0.0f, 1.0f),
                                                             ParamDefaults::open, percentText));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamIds::mix, 1 }, "Mix",
                                                             juce::NormalisableRange<float> (0.0f, 100.0f, 0.0f, 1.0f),
                                                             ParamDefaults::mix, percentText));

    // The advanced defaults are the Opening curve at the Opening default, so a fresh
    // instance has no pending macro change and sounds the same either way.
    const auto atDefaultOpening = openingToAdvanced (ParamDefaults::open / 100.0f);

    for (size_t i = 0; i < advancedParamTable.size(); ++i)
    {
        const auto& row = advancedParamTable[i];
        // An interval of 0 leaves the range continuous, and a skew of 1 keeps it linear unless the
        // millisecond case below changes it.
        juce::NormalisableRange<float> range (0.0f, row.maximum, 0.0f, 1.0f);

        // For Mod Depth's range of 0 to 5 ms this puts 1 ms at the middle of the normalised range,
        // which gives small depths more of the control's travel.
        if (isMilliseconds (row))
            range.setSkewForCentre (1.0f);

        const auto attributes = juce::AudioParameterFloatAttributes().withLabel (row.unit)
                                                                     .withStringFromValueFunction (advancedValueText ((int) i));

        // The default is the curve's value in the row's own units; the framework snaps it into the
        // range.
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { row.id, 1 }, row.name, range,
                                                                 atDefaultOpening.getParameterValue ((int) i),
                                                                 attributes));
    }

    return layout;
}

// Both references dereference the lookups, so the state must have been built from
// createParameterLayout or these IDs will not be found.
ParameterRefs::ParameterRefs (juce::AudioProcessorValueTreeState& state)
    : open (*state.getParameter (ParamIds::open)),
      mix (*state.getParameter (ParamIds::mix)),
      openValue (*state.getRawParameterValue (ParamIds::open)),
      mixValue (*state.getRawParameterValue (ParamIds::mix))
{
    for (size_t i = 0; i < advancedParamTable.size(); ++i)
    {
        // Every table ID is present because the same table drove the layout; a tree state lacking
        // one would leave a null pointer here.
        advanced[i] = state.getParameter (advancedParamTable[i].id);
        advancedValues[i] = state.getRawParameterValue (advancedParamTable[i].id);
    }
}
