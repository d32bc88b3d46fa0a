#include "processor/QuillmereProcessor.h"

#include <cmath>

namespace
{
bool carriesId (const juce::ValueTree& child, const juce::String& paramID)
{
    return child.getProperty ("id").toString() == paramID;
}

// A state of ours gives an element at most three attributes. The framework's tree adds each
// attribute with a search of those it already has, and its save does the same, so an element
// of many thousands (a damaged project: 40,000 in 430 KB took ten seconds) would hold the
// host's thread for as long as the square of their number; such a document is not ours.
constexpr int maxAttributesPerElement = 64;

bool holdsAnElementWithTooManyAttributes (const juce::XmlElement& element, int most)
{
    if (element.getNumAttributes() > most)
        return true;

    for (auto* child : element.getChildIterator())
        if (holdsAnElementWithTooManyAttributes (*child, maxAttributesPerElement))
            return true;

    return false;
}
}

void QuillmereProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto copy = parameters.copyState();

    // The editor's flags travel with the project; the live tree is left alone.
    copy.setProperty ("advancedVisible", advancedVisible.load(), nullptr);
    copy.setProperty ("safeMode", safeMode.load(), nullptr);

    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuillmereProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // A save adds the editor's two switches to the root: what is read must still read when saved.
    if (xml == nullptr || holdsAnElementWithTooManyAttributes (*xml, maxAttributesPerElement - 2))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    // States saved before the advanced parameters existed carry only Opening and Mix.
    const bool hasSize = tree.getChildWithProperty ("id", advancedParamTable.front().id).isValid();

    // A parameter the state does not mention keeps its current value. The tree state would
    // reset it to its default when it adds the missing child, so add that child here, holding
    // the current value. A value that reads as NaN or infinity would stick in the engine's
    // feedback for good, so it counts as not mentioned too. The tree state applies every child
    // carrying a parameter's ID in turn (the last one stays bound), and audio may run in
    // between, so every such child is mended. (A child without "value" still takes the default,
    // and other text reads as its leading number, as the framework does.)
    for (auto* param : getParameters())
    {
        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (param);

        if (withId == nullptr)
            continue;

        const auto current = parameters.getRawParameterValue (withId->paramID)->load();
        bool mentioned = false;

        for (auto child : tree)
        {
            if (! carriesId (child, withId->paramID))
                continue;

            mentioned = true;

            if (! std::isfinite ((double) child.getProperty ("value", 0.0)))
                child.setProperty ("value", current, nullptr);
        }

        if (! mentioned)
            tree.appendChild (juce::ValueTree ("PARAM", { { "id", withId->paramID }, { "value", current } }), nullptr);
    }

    // Read while the tree is still this call's own: once it is the live state, a save on
    // another thread may be copying it.
    const bool restoredAdvancedVisible = tree.getProperty ("advancedVisible", false);
    const bool hasSafeMode = tree.hasProperty ("safeMode");
    const bool restoredSafeMode = tree.getProperty ("safeMode", false);

    parameters.replaceState (tree);

    advancedVisible = restoredAdvancedVisible;

    // A state without the flag keeps what the settings file or the editor gave this instance.
    if (hasSafeMode)
        safeMode = restoredSafeMode;

    const float open = paramRefs.openValue.load();

    if (! hasSize)
        applyOpeningMacro (open);

    // In step with the restored values, so no pending change overwrites them.
    lastOpen.store (open);
    appliedCount.store (changeCount.load());
}
