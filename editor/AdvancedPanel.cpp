/*
 * Paints the advanced panel: its fill, a divider, one 100-unit column per row of
 * advancedParamTable with the name, the value with its unit and a bar, and then a hint line. Shown
 * values come from advancedValues, while each bar's scale comes from the matching parameter in
 * paramRefs.advanced, so both arrays must share indices with the table. A column is drawn hot when
 * hoverTarget or dragTarget names it.
 */
#include "QuillmereEditor.h"

#include "processor/QuillmereProcessor.h"

void QuillmereEditor::drawAdvancedPanel (juce::Graphics& g) const
{
    const auto nameFont  = juce::Font (juce::FontOptions (9.0f, juce::Font::bold)).withExtraKerningFactor (1.0f / 6.0f);
    const auto valueFont = juce::Font (juce::FontOptions (17.0f, juce::Font::bold));
    const auto unitFont  = juce::Font (juce::FontOptions (10.0f, juce::Font::plain));
    const auto hintFont  = juce::Font (juce::FontOptions (9.0f, juce::Font::plain)).withExtraKerningFactor (1.0f / 18.0f);

    g.setColour (EditorColours::panelFill);
    g.fillRect (advancedPanelBounds);

    g.setColour (EditorColours::trackColour);
    g.fillRect (juce::Rectangle<float> (24.0f, 400.0f, 552.0f, 1.0f));

    for (size_t i = 0; i < advancedParamTable.size(); ++i)
    {
        const auto& row = advancedParamTable[i];
        // Column i spans x0 to x0 + 100, so its centre is x0 + 50; column 2 runs from 200 to 300.
        const auto x0 = 100.0f * (float) i;
        const RegionHit column { HitRegion::advancedColumn, (int) i };
        const auto hot = hoverTarget == column || dragTarget == column;

        g.setFont (nameFont);
        g.setColour (hot ? EditorColours::hotText : EditorColours::dimText);
        g.drawText (juce::String (row.name).toUpperCase(), juce::Rectangle<float> (x0, 418.0f, 100.0f, 12.0f),
                    juce::Justification::centred, false);

        // Value, a 3-unit gap and the unit are centred together on the column.
        const auto valueText = formatAdvancedValue ((int) i, advancedValues[i]);
        const juce::String unitText (row.unit);
        const auto wv = textWidth (valueFont, valueText);
        const auto wu = textWidth (unitFont, unitText);
        const auto a = wu + 3.0f;
        // With wv = 40 and wu = 20, a = 23 and left = x0 + 18.5, so the unit starts at x0 + 61.5
        // and the pair ends at x0 + 81.5, 31.5 on each side of the centre.
        const auto left = x0 + 50.0f - (a + wv) / 2.0f;

        g.setFont (valueFont);
        g.setColour (hot ? EditorColours::paleText : EditorColours::accent);
        g.drawText (valueText, juce::Rectangle<float> (left, 436.0f, wv + 2.0f, 22.0f), juce::Justification::centredLeft, false);

        g.setFont (unitFont);
        g.setColour (EditorColours::dimText);
        g.drawText (unitText, juce::Rectangle<float> (left + wv + 3.0f, 441.0f, wu + 7.0f, 16.0f), juce::Justification::centredLeft, false);

        g.setColour (EditorColours::trackColour);
        g.fillRoundedRectangle (juce::Rectangle<float> (x0 + 22.0f, 468.0f, 56.0f, 3.0f), 1.5f);

        // Even a value at the bottom of its range keeps a visible stub of bar.
        const auto range = pluginProcessor.paramRefs.advanced[i]->getNormalisableRange();
        // snapToLegalValue clamps the stored value into the range first, so p lies in 0..1 and the
        // bar never passes the 56-unit track.
        const auto p = range.convertTo0to1 (range.snapToLegalValue (advancedValues[i]));
        g.setColour (EditorColours::accent.withAlpha (hot ? 1.0f : 0.75f));
        g.fillRoundedRectangle (juce::Rectangle<float> (x0 + 22.0f, 468.0f, juce::jmax (56.0f * p, 3.0f), 3.0f), 1.5f);
    }

    // The separator is given as UTF-8 bytes, so it must be read with fromUTF8.
    const auto dot = juce::String::fromUTF8 ("\xc2\xb7");
    g.setFont (hintFont);
    g.setColour (EditorColours::dimText.withAlpha (0.7f));
    g.drawText ("Drag vertically to adjust  " + dot + "  moving OPENING resets these  " + dot + "  double-click: OPENING value",
                juce::Rectangle<float> (0.0f, 496.0f, 600.0f, 14.0f), juce::Justification::centred, false);
}
