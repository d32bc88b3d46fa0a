/*
 * Paints the about overlay over the editor in design units: a dimming veil over the canvas, a
 * rounded panel at aboutPanelBounds, five text lines centred across the panel at fixed heights,
 * and the profile link in linkBounds. It reads advancedVisible to size the veil and linkHovered to
 * recolour and underline the link, so both must be current when painting.
 */
#include "QuillmereEditor.h"

#include "AboutTexts.h"
#include "processor/QuillmereProcessor.h"

void QuillmereEditor::drawAboutOverlay (juce::Graphics& g) const
{
    // The dimmed backdrop covers the whole canvas, the advanced panel included.
    const auto h = pluginProcessor.advancedVisible ? designHeightAdvanced : designHeight;
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, designWidth, h));

    g.setColour (EditorColours::aboutFill);
    g.fillRoundedRectangle (aboutPanelBounds, 10.0f);
    g.setColour (EditorColours::aboutOutline);
    g.drawRoundedRectangle (aboutPanelBounds, 10.0f, 1.5f);

    // Each line spans the panel's full width, so centred justification puts it on the panel's
    // centre, while y and height stay in canvas units.
    const auto drawCentredLine = [&g] (const juce::String& text, float y, float height,
                                       const juce::Font& font, juce::Colour colour)
    {
        g.setFont (font);
        g.setColour (colour);
        g.drawText (text, juce::Rectangle<float> (aboutPanelBounds.getX(), y, aboutPanelBounds.getWidth(), height),
                    juce::Justification::centred, false);
    };

    drawCentredLine ("QUILLMERE", 138.0f, 24.0f,
                     juce::Font (juce::FontOptions (18.0f, juce::Font::bold)).withExtraKerningFactor (1.0f / 3.0f),
                     EditorColours::accent);
    // The literal and the build's version macro join at compile time into one string.
    drawCentredLine ("Version " JucePlugin_VersionString, 166.0f, 16.0f,
                     juce::Font (juce::FontOptions (11.0f, juce::Font::plain)), EditorColours::dimText);
    drawCentredLine (copyrightLine(), 192.0f, 16.0f,
                     juce::Font (juce::FontOptions (11.0f, juce::Font::plain)), EditorColours::paleText);
    drawCentredLine ("All rights reserved.", 210.0f, 14.0f,
                     juce::Font (juce::FontOptions (10.0f, juce::Font::plain)), EditorColours::dimText);
    drawCentredLine ("Click to close", 260.0f, 14.0f,
                     juce::Font (juce::FontOptions (9.0f, juce::Font::plain)), EditorColours::dimText.withAlpha (0.6f));

    const auto linkFont = juce::Font (juce::FontOptions (11.0f, juce::Font::plain)).withExtraKerningFactor (1.0f / 22.0f);
    const auto linkColour = linkHovered ? EditorColours::paleText : EditorColours::accent;
    const auto linkText = profileLinkText();

    g.setFont (linkFont);
    g.setColour (linkColour);
    g.drawText (linkText, linkBounds, juce::Justification::centred, false);

    // The underline is as wide as the measured text, centred on linkBounds and drawn 2 units above
    // its bottom edge.
    if (linkHovered)
    {
        const auto w = textWidth (linkFont, linkText);
        g.fillRect (juce::Rectangle<float> (linkBounds.getCentreX() - w / 2.0f, linkBounds.getBottom() - 2.0f, w, 1.0f));
    }
}
