#include "processor/QuillmereProcessor.h"

#include <cmath>

// Both the audio thread and the timer call this; when they see the same change both count
// it, which costs at most one extra application of the macro on a later tick.
void QuillmereProcessor::noteOpenValue (float open)
{
    if (! (open == lastOpen.load()))
    {
        lastOpen.store (open);
        ++changeCount;
    }
}

void QuillmereProcessor::applyOpeningMacro (float openPercent)
{
    const auto curve = openingToAdvanced (openPercent * 0.01f);

    for (size_t i = 0; i < advancedParamTable.size(); ++i)
    {
        auto* param = paramRefs.advanced[i];
        const auto& range = param->getNormalisableRange();
        const float target = curve.getParameterValue ((int) i);
        const float normalised = range.convertTo0to1 (range.snapToLegalValue (target));

        // Skipping values that are already there spares the host a stream of no-op automation.
        if (std::abs (param->getValue() - normalised) > 1.0e-6f)
            param->setValueNotifyingHost (normalised);
    }
}

AdvancedSettings QuillmereProcessor::readAdvancedSettings() const
{
    AdvancedSettings settings {};

    for (size_t i = 0; i < advancedParamTable.size(); ++i)
        settings.setFromParameterValue ((int) i, paramRefs.advancedValues[i]->load());

    return settings;
}

float QuillmereProcessor::getMacroValue (int index) const
{
    const float open = paramRefs.openValue.load();
    return openingToAdvanced (open * 0.01f).getParameterValue (index);
}

void QuillmereProcessor::timerCallback()
{
    noteOpenValue (paramRefs.openValue.load());

    const auto seen = changeCount.load();

    if (seen == appliedCount.load())
        return;

    applyOpeningMacro (lastOpen.load());

    // The count seen before the writes: a change counted meanwhile stays pending for the next tick.
    appliedCount.store (seen);
}
