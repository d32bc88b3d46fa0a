#include "processor/QuillmereProcessor.h"

void QuillmereProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto copy = parameters.copyState();

    // The editor's flags travel with the project; the live tree is left alone.
    copy.setProperty ("advancedVisible", advancedVisible, nullptr);
    copy.setProperty ("safeMode", safeMode, nullptr);

    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuillmereProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    // States saved before the advanced parameters existed carry only Opening and Mix.
    const bool hasSize = tree.getChildWithProperty ("id", advancedParamTable.front().id).isValid();

    // A parameter the state does not mention keeps its current value. The tree state would
    // reset it to its default when it adds the missing child, so add that child here, holding
    // the current value.
    for (auto* param : getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (! tree.getChildWithProperty ("id", withId->paramID).isValid())
                tree.appendChild (juce::ValueTree ("PARAM", { { "id", withId->paramID },
                                                              { "value", parameters.getRawParameterValue (withId->paramID)->load() } }),
                                  nullptr);

    parameters.replaceState (tree);

    advancedVisible = tree.getProperty ("advancedVisible", false);

    // A state without the flag keeps what the settings file or the editor gave this instance.
    if (tree.hasProperty ("safeMode"))
        safeMode = tree.getProperty ("safeMode");

    const float open = paramRefs.openValue.load();

    if (! hasSize)
        applyOpeningMacro (open);

    // In step with the restored values, so no pending change overwrites them.
    lastOpen.store (open);
    appliedCount.store (changeCount.load());
}
