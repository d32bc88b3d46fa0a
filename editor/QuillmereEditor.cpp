#include "QuillmereEditor.h"
#include "VortexGeometry.h"

#include "processor/QuillmereProcessor.h"

namespace
{
    // Design height of the canvas for a panel state.
    int designHeightFor (bool advancedVisible) noexcept
    {
        return advancedVisible ? (int) designHeightAdvanced : (int) designHeight;
    }
}

QuillmereEditor::QuillmereEditor (QuillmereProcessor& p)
    : AudioProcessorEditor (p),
      pluginProcessor (p),
      openingAttachment (p.paramRefs.open, [this] (float value) { onOpeningChanged (value); }, nullptr),
      mixAttachment (p.paramRefs.mix, [this] (float value) { onMixChanged (value); }, nullptr)
{
    // Each advanced value arrives before the next column is attached.
    for (size_t i = 0; i < advancedParamTable.size(); ++i)
    {
        const auto column = (int) i;
        advancedAttachments[i] = std::make_unique<juce::ParameterAttachment> (
            *p.paramRefs.advanced[i], [this, column] (float value) { onAdvancedChanged (column, value); }, nullptr);
        advancedAttachments[i]->sendInitialUpdate();
    }

    stars = generateStars();
    startTimeMs = juce::Time::getMillisecondCounterHiRes();

    // The defaults held by the members are replaced here, before anything is painted.
    openingAttachment.sendInitialUpdate();
    mixAttachment.sendInitialUpdate();

    setResizable (true, true);

    const auto h = applySizeRules();
    setSize (600, h);

    startTimer (33);
}

// The attachments cancel their pending callbacks as they go, and the timer stops with its base.
QuillmereEditor::~QuillmereEditor() = default;

void QuillmereEditor::onOpeningChanged (float value)
{
    openingNorm = value * 0.01f;
    repaint();
}

void QuillmereEditor::onMixChanged (float value)
{
    mixNorm = value * 0.01f;
    repaint();
}

void QuillmereEditor::onAdvancedChanged (int column, float value)
{
    advancedValues[(size_t) column] = value;

    // A hidden panel shows none of these values; showing it repaints anyway.
    if (pluginProcessor.advancedVisible)
        repaint();
}

void QuillmereEditor::setAdvancedVisible (bool shouldShow)
{
    const auto width = getWidth();
    const auto scale = canvasScale (width);

    pluginProcessor.advancedVisible = shouldShow;

    const auto h = applySizeRules();

    // The width and the canvas scale stay; only the height follows the new design height.
    setSize (width, juce::roundToInt ((float) h * scale));
    repaint();
}

// The canvas may shrink to three quarters and grow to twice its design size, never changing shape.
int QuillmereEditor::applySizeRules()
{
    const auto h = designHeightFor (pluginProcessor.advancedVisible);
    setResizeLimits (450, h * 3 / 4, 1200, 2 * h);
    getConstrainer()->setFixedAspectRatio (600.0 / h);
    return h;
}

bool QuillmereEditor::isHot (HitRegion region) const
{
    return hoverTarget.region == region || dragTarget.region == region;
}

void QuillmereEditor::paint (juce::Graphics& g)
{
    g.fillAll (EditorColours::background);
    g.addTransform (juce::AffineTransform::scale (canvasScale (getWidth())));

    // The animation timer compares this with the processor's flag, to catch a change made
    // by a restored state that nothing else repaints for.
    const bool safe = pluginProcessor.safeMode;
    lastPaintedSafeMode = safe;

    if (safe)
    {
        drawSafeKnob (g);
    }
    else
    {
        {
            juce::Graphics::ScopedSaveState artState (g);
            for (auto hidden : VortexGeometry::hiddenUnderDisc (openingNorm))
                g.excludeClipRegion (hidden);
            g.addTransform (juce::AffineTransform::translation (0.0f, -32.0f));
            drawBackdropArt (g);
        }

        drawVortex (g);
    }

    drawHeader (g);
    drawSafeToggle (g);

    if (pluginProcessor.advancedVisible)
        drawAdvancedPanel (g);

    if (aboutVisible)
        drawAboutOverlay (g);
}

void QuillmereEditor::timerCallback()
{
    const bool safe = pluginProcessor.safeMode;

    // A restored state can switch safe mode without any repaint: catch up with one full paint.
    if (safe != lastPaintedSafeMode)
    {
        lastPaintedSafeMode = safe;
        repaint();
        return;
    }

    // The knob is still; only the vortex's stars move.
    if (safe)
        return;

    repaint (VortexGeometry::tickRepaintArea (getWidth(), openingNorm));
}
