#include "QuillmereEditor.h"
#include "KnobGeometry.h"

// The still knob that replaces the vortex and its backdrop in safe mode.
void QuillmereEditor::drawSafeKnob (juce::Graphics& g) const
{
    using namespace KnobGeometry;

    const auto n = openingNorm;
    const juce::PathStrokeType arcStroke (8.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // Track.
    juce::Path track;
    track.addCentredArc (centreX, centreY, trackRadius, trackRadius, 0.0f, trackStart, trackEnd, true);
    g.setColour (EditorColours::trackColour);
    g.strokePath (track, arcStroke);

    // Value arc, shaded across the knob's full width.
    if (showsValueArc (n))
    {
        juce::Path valueArc;
        valueArc.addCentredArc (centreX, centreY, trackRadius, trackRadius, 0.0f, trackStart, valueArcEnd (n), true);
        g.setGradientFill (juce::ColourGradient (EditorColours::lavender, 188.0f, 205.0f,
                                                 EditorColours::accent, 412.0f, 205.0f, false));
        g.strokePath (valueArc, arcStroke);
    }

    // Ticks just outside the track.
    g.setColour (EditorColours::lavender.withAlpha (0.35f));

    for (int i = 0; i < numTicks; ++i)
    {
        const auto a = tickAngle (i);
        g.drawLine ({ pointAt (a, 150.0f), pointAt (a, 156.0f) }, 1.5f);
    }

    // Shadow: the body's circle moved down and to the right.
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillEllipse (192.0f, 103.0f, 224.0f, 224.0f);

    // Body, lit from up and to the left.
    g.setGradientFill (makeRadialGradient ({ 265.0f, 161.0f }, 179.2f,
                                           { { 0.0, EditorColours::starTint },
                                             { 0.45, EditorColours::accent },
                                             { 1.0, EditorColours::accentDeep } }));
    g.fillEllipse (188.0f, 93.0f, 224.0f, 224.0f);

    // Cap: brighter while the knob or the OPENING readout is hovered or dragged.
    const auto hot = isHot (HitRegion::vortex) || isHot (HitRegion::openingLabel);
    g.setGradientFill (makeRadialGradient ({ 290.0f, 193.0f }, 89.6f,
                                           { { 0.0, hot ? EditorColours::knobCapHot : EditorColours::knobCap },
                                             { 1.0, EditorColours::knobCapEdge } }));
    g.fillEllipse (217.12f, 122.12f, 165.76f, 165.76f);

    // Pointer with a dot on each end.
    const auto ends = pointer (n);
    g.setColour (EditorColours::pointerColour);
    g.drawLine ({ ends.inner, ends.outer }, 6.0f);
    g.fillEllipse (ends.inner.x - 3.0f, ends.inner.y - 3.0f, 6.0f, 6.0f);
    g.fillEllipse (ends.outer.x - 3.0f, ends.outer.y - 3.0f, 6.0f, 6.0f);

    // Value and label, still in the pointer's colour.
    g.setFont (juce::Font (juce::FontOptions (34.0f, juce::Font::bold)));
    g.drawText (juce::String (juce::roundToInt (n * 100.0f)), juce::Rectangle<float> (240.0f, 183.0f, 120.0f, 40.0f),
                juce::Justification::centred, false);

    g.setFont (juce::Font (juce::FontOptions (10.0f, juce::Font::bold)).withExtraKerningFactor (0.2f));
    g.drawText ("OPENING", juce::Rectangle<float> (240.0f, 225.0f, 120.0f, 14.0f),
                juce::Justification::centred, false);
}
