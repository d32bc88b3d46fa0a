/*
 * Paints the header and the readout row onto the canvas that paint has already scaled to design
 * units: the title, the version text, the ADVANCED switch with its arrow, the OPENING and MIX
 * readouts, and the SAFE pill. The colours come from hoverTarget, from isHot and from the
 * processor's safeMode and advancedVisible flags, which the mouse handlers change. The text uses
 * the same layout rectangles that hitTestRegion tests, so what is drawn is also what is clicked.
 */
#include "QuillmereEditor.h"

#include "processor/QuillmereProcessor.h"

void QuillmereEditor::drawHeader (juce::Graphics& g) const
{
    // Checks only the hover target, unlike isHot, which also counts the region being dragged.
    const auto hovered = [this] (HitRegion r) { return hoverTarget.region == r; };

    // Title
    g.setColour (EditorColours::accent);
    g.setFont (juce::Font (juce::FontOptions (22.0f, juce::Font::bold)).withExtraKerningFactor (0.36363637f));
    // The box spans the full 600-unit width, so centred text sits on x = 300.
    g.drawText ("QUILLMERE", juce::Rectangle<float> (0.0f, 18.0f, 600.0f, 26.0f), juce::Justification::centred, false);

    // Version text, which opens the about overlay
    g.setFont (juce::Font (juce::FontOptions (10.0f, juce::Font::plain)).withExtraKerningFactor (0.1f));
    g.setColour (EditorColours::lavender.withAlpha (hovered (HitRegion::versionLabel) ? 0.8f : 0.5f));
    // Adjacent string literals join at compile time into one version string.
    g.drawText ("v" JucePlugin_VersionString, versionLabelBounds, juce::Justification::centredLeft, false);

    // ADVANCED switch: hover outranks the panel state. Text and arrow share the colour.
    const auto advancedAlpha = hovered (HitRegion::advancedSwitch) ? 0.85f
                             : pluginProcessor.advancedVisible    ? 0.7f
                                                                  : 0.5f;
    g.setColour (EditorColours::lavender.withAlpha (advancedAlpha));
    // The 14 units trimmed on the right keep the text clear of the arrow drawn there.
    g.drawText ("ADVANCED", advancedSwitchBounds.withTrimmedRight (14.0f), juce::Justification::centredRight, false);

    // The arrow's centre lies 6 units in from the right edge, and its 8-unit width spans right -
    // 10 to right - 2, inside the trimmed strip.
    const auto ax = advancedSwitchBounds.getRight() - 6.0f;
    const auto ay = advancedSwitchBounds.getCentreY();
    juce::Path arrow;

    if (pluginProcessor.advancedVisible)
        arrow.addTriangle (ax - 4.0f, ay + 2.0f, ax + 4.0f, ay + 2.0f, ax, ay - 3.0f);   // up: the panel can be closed
    else
        arrow.addTriangle (ax - 4.0f, ay - 2.0f, ax + 4.0f, ay - 2.0f, ax, ay + 3.0f);   // down: the panel can be opened

    g.fillPath (arrow);

    // Readouts along the lower edge, symmetric about x = 300
    g.setFont (juce::Font (juce::FontOptions (12.0f, juce::Font::bold)).withExtraKerningFactor (0.16666667f));

    // isHot keeps the readout bright during a drag, even after the pointer has left it.
    g.setColour (isHot (HitRegion::openingLabel) ? EditorColours::hotText : EditorColours::dimText);
    // The norm is shown as a rounded percentage: 0.374 becomes roundToInt (37.4) = 37, shown as
    // "OPENING 37 %".
    g.drawText ("OPENING " + juce::String (juce::roundToInt (openingNorm * 100.0f)) + " %",
                openingLabelBounds, juce::Justification::centredRight, false);

    g.setColour (EditorColours::dimText);
    // This box, x 290 to 310, is centred on x = 300 in the gap between the OPENING box, which ends
    // at 288, and the MIX box, which starts at 308.
    g.drawText (juce::String::fromUTF8 ("\xc2\xb7"), juce::Rectangle<float> (290.0f, 379.0f, 20.0f, 18.0f),
                juce::Justification::centred, false);

    g.setColour (isHot (HitRegion::mixLabel) ? EditorColours::hotText : EditorColours::dimText);
    // Trimming 4 units starts the MIX text at x 312, as far right of 300 as the right-aligned
    // OPENING text ends to its left.
    g.drawText ("MIX " + juce::String (juce::roundToInt (mixNorm * 100.0f)) + " %",
                mixLabelBounds.withTrimmedLeft (4.0f), juce::Justification::centredLeft, false);
}

// Draws the SAFE pill switch. When it is on, a faint fill, a strong outline and a solid LED are
// drawn; when off, lavender is used, brightened on hover.
void QuillmereEditor::drawSafeToggle (juce::Graphics& g) const
{
    const bool on = pluginProcessor.safeMode;
    const auto hov = hoverTarget.region == HitRegion::safeSwitch;

    // Shrinking by half a unit keeps the 1-unit outline stroke inside safeSwitchBounds.
    const auto pill = safeSwitchBounds.reduced (0.5f);

    if (on)
    {
        g.setColour (EditorColours::accent.withAlpha (0.18f));
        g.fillRoundedRectangle (pill, 8.0f);
    }

    g.setColour (on ? EditorColours::accent.withAlpha (hov ? 1.0f : 0.9f)
                    : EditorColours::lavender.withAlpha (hov ? 0.85f : 0.45f));
    g.drawRoundedRectangle (pill, 8.0f, 1.0f);

    // The LED and the text share one colour.
    g.setColour (on ? EditorColours::accent
                    : EditorColours::lavender.withAlpha (hov ? 0.85f : 0.55f));
    // The 6-unit LED runs from x + 6 to x + 12; the text starts at x + 15.
    g.fillEllipse (safeSwitchBounds.getX() + 6.0f, safeSwitchBounds.getCentreY() - 3.0f, 6.0f, 6.0f);

    g.setFont (juce::Font (juce::FontOptions (9.0f, juce::Font::bold)).withExtraKerningFactor (0.11111111f));
    g.drawText ("SAFE", safeSwitchBounds.withTrimmedLeft (15.0f), juce::Justification::centredLeft, false);
}
