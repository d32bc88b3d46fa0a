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

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF. The framework's reader
// lets such bytes through, then measures a name by its characters and copies it by its bytes,
// so a name holding an overlong form lost a character on every save.
bool isStrictUtf8 (const juce::String& text)
{
    for (auto* p = reinterpret_cast<const juce::uint8*> (text.toRawUTF8()); *p != 0;)
    {
        const auto lead = *p++;

        if (lead < 0x80)
            continue;

        int following = 0;
        juce::uint32 lowest = 0;

        if (lead >= 0xc2 && lead <= 0xdf)      { following = 1; lowest = 0x80; }
        else if (lead >= 0xe0 && lead <= 0xef) { following = 2; lowest = 0x800; }
        else if (lead >= 0xf0 && lead <= 0xf4) { following = 3; lowest = 0x10000; }
        else                                   return false;

        juce::uint32 value = lead & (0x3fu >> following);

        // A terminator in place of a continuation byte fails here, before anything past it is read.
        for (int i = 0; i < following; ++i, ++p)
        {
            if ((*p & 0xc0) != 0x80)
                return false;

            value = (value << 6) | (*p & 0x3fu);
        }

        if (value < lowest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;
    }

    return true;
}

// Whether a saved state of ours could hold this element, text elements included: the framework
// saves what it read, so what it can't read back the same must not be taken in.
bool couldBeOurs (const juce::XmlElement& element, int mostAttributes)
{
    // Counted first: a walk of many attributes costs the square of their number.
    if (element.getNumAttributes() > mostAttributes || ! isStrictUtf8 (element.getTagName()))
        return false;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (! isStrictUtf8 (element.getAttributeName (i)) || ! isStrictUtf8 (element.getAttributeValue (i)))
            return false;

    for (auto* child : element.getChildIterator())
        if (! couldBeOurs (*child, maxAttributesPerElement))
            return false;

    return true;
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
    if (xml == nullptr || ! couldBeOurs (*xml, maxAttributesPerElement - 2))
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
