/*
 * Paints the editor into images at several widths and checks chosen pixels, counts of exact
 * colours and whole-image comparisons against the EditorColours palette. Positions are given in
 * design units and scaled by width over 600. Translucent elements are checked, within a small
 * tolerance, against `composite` of a known base colour and the expected alpha. Hover and drag
 * states come from calling the mouse handlers directly before painting, and value changes go
 * through setParam.
 */
#include "EditorFixture.h"

#include "editor/AboutTexts.h"

using namespace EditorColours;

class Paint : public EditorFixture
{
protected:
    // Opens the editor at a width with the height of its panel state.
    void openAt (int width)
    {
        openEditor();
        // The editor is 520 design units high with the panel shown and 400 without it, scaled by
        // the width ratio and rounded down as integers.
        ed().setSize (width, (processor->advancedVisible ? 520 : 400) * width / 600);
    }

    // Number of pixels of exactly this colour inside a design rectangle.
    int countColour (const juce::Image& image, juce::Rectangle<float> area, juce::Colour colour)
    {
        const auto part = designArea (image, area, (float) ed().getWidth() / 600.0f);
        int n = 0;

        for (int y = 0; y < part.getHeight(); ++y)
            for (int x = 0; x < part.getWidth(); ++x)
                n += part.getPixelAt (x, y) == colour ? 1 : 0;

        return n;
    }
};

TEST_F (Paint, CanvasScalesWithTheWidthAndLeavesBackgroundBelowIt)
{
    // Widths 450, 600 and 1200 give scales 0.75, 1 and 2.
    for (const auto width : { 450, 600, 1200 })
    {
        SCOPED_TRACE (width);
        processor->advancedVisible = true;
        openAt (width);

        // Taller than the canvas: the strip below it keeps the plain background.
        ed().setSize (width, 560 * width / 600);
        const auto image = paintEditor();

        EXPECT_EQ (pixelAt (image, 300.0f, 540.0f), background);
        EXPECT_EQ (image.getPixelAt (width - 1, image.getHeight() - 1), background);
        EXPECT_EQ (pixelAt (image, 5.0f, 450.0f), panelFill);
        EXPECT_EQ (pixelAt (image, 5.0f, 519.0f), panelFill);
        // (454, 15) is inside the safe switch's LED, which is drawn translucent over the
        // background while the switch is off.
        EXPECT_TRUE (coloursNear (pixelAt (image, 454.0f, 15.0f), composite (background, lavender.withAlpha (0.55f))));
    }
}

TEST_F (Paint, SafeSwitchShowsItsStateAndHover)
{
    struct Case { bool on, hovered; juce::Colour outline, led; bool filled; };

    for (const auto& c : { Case { false, false, lavender.withAlpha (0.45f), lavender.withAlpha (0.55f), false },
                           Case { false, true,  lavender.withAlpha (0.85f), lavender.withAlpha (0.85f), false },
                           Case { true,  false, accent.withAlpha (0.9f),    accent,                      true },
                           Case { true,  true,  accent,                     accent,                      true } })
    {
        SCOPED_TRACE (juce::String (c.on ? "on" : "off") + (c.hovered ? ", hovered" : ""));
        processor->safeMode = c.on;
        openAt (1200);

        if (c.hovered)
            ed().mouseMove (at (447.0f, 9.0f));

        const auto image = paintEditor();
        const auto fill = c.filled ? composite (background, accent.withAlpha (0.18f)) : background;

        // These sample three points: the LED at (454.5, 15.5); the switch body at (448.5, 16),
        // which takes the accent tint only when on; and the top outline at (467, 8).
        EXPECT_TRUE (coloursNear (pixelAt (image, 454.5f, 15.5f), composite (background, c.led)));
        EXPECT_TRUE (coloursNear (pixelAt (image, 448.5f, 16.0f), fill));
        EXPECT_TRUE (coloursNear (pixelAt (image, 467.0f, 8.0f), composite (background, c.outline)));
    }
}

TEST_F (Paint, AdvancedArrowPointsTowardsWhatAClickDoes)
{
    // At y 14.5 the downward arrow is wide and the upward one narrow; at y 17.5 the other way round.
    for (const auto shown : { false, true })
    {
        SCOPED_TRACE (shown ? "panel shown" : "panel hidden");
        processor->advancedVisible = shown;
        openAt (1200);
        const auto image = paintEditor();
        // The arrow is drawn at alpha 0.7 with the panel shown and at 0.5 with it hidden.
        const auto arrow = composite (background, lavender.withAlpha (shown ? 0.7f : 0.5f));

        EXPECT_TRUE (coloursNear (pixelAt (image, 581.0f, shown ? 17.5f : 14.5f), arrow));
        EXPECT_EQ (pixelAt (image, 581.0f, shown ? 14.5f : 17.5f), background);
    }
}

TEST_F (Paint, PanelBarsFollowTheValuesAndKeepAStub)
{
    struct Case { const char* id; int column; float value; float width; };

    processor->advancedVisible = true;
    processor->safeMode = true;
    openAt (1200);

    for (const auto& c : { Case { "size", 0, 0.0f, 3.0f },       Case { "size", 0, 50.0f, 28.0f },
                           Case { "feedback", 3, 99.0f, 56.0f }, Case { "modDepth", 4, 0.0f, 3.0f },
                           Case { "modDepth", 4, 1.0f, 28.0f } })
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        setParam (c.id, c.value);
        const auto image = paintEditor();
        // Each column is 100 units wide, and its bar starts 22 units in.
        const auto left = 100.0f * (float) c.column + 22.0f;

        // The last pixel of the expected bar width is sampled. The table expects 56 units at full
        // value (Feedback 99), half of that at mid value (Size 50, Mod depth 1), and a 3-unit stub
        // at zero.
        EXPECT_TRUE (coloursNear (pixelAt (image, left + c.width - 1.0f, 469.5f), composite (trackColour, accent.withAlpha (0.75f))));

        // Only a bar shorter than full leaves plain track just right of its end.
        if (c.width < 56.0f)
        {
            EXPECT_EQ (pixelAt (image, left + c.width + 0.5f, 469.5f), trackColour);
        }
    }
}

TEST_F (Paint, HoveringAColumnLightsThatColumnOnly)
{
    processor->advancedVisible = true;
    openAt (1200);
    ed().mouseMove (at (350.0f, 450.0f));
    const auto image = paintEditor();

    // (350, 450) hovers column 3, whose bar becomes solid accent while column 2 keeps the
    // translucent fill.
    EXPECT_EQ (pixelAt (image, 323.0f, 469.5f), accent);
    EXPECT_TRUE (coloursNear (pixelAt (image, 223.0f, 469.5f), composite (trackColour, accent.withAlpha (0.75f))));
    // The band at y 418 to 430 holds hot text and the band at y 436 to 458 pale text, but only in
    // the hovered column.
    EXPECT_GT (countColour (image, { 300.0f, 418.0f, 100.0f, 12.0f }, hotText), 0);
    EXPECT_EQ (countColour (image, { 200.0f, 418.0f, 100.0f, 12.0f }, hotText), 0);
    EXPECT_GT (countColour (image, { 300.0f, 436.0f, 100.0f, 22.0f }, paleText), 0);
    EXPECT_EQ (countColour (image, { 200.0f, 436.0f, 100.0f, 22.0f }, paleText), 0);
}

TEST_F (Paint, ReadoutsLightUpForTheirOwnRegionAndStayLitWhileDragged)
{
    const juce::Rectangle<float> opening { 100.0f, 379.0f, 188.0f, 18.0f }, mix { 312.0f, 379.0f, 106.0f, 18.0f };
    openAt (1200);

    EXPECT_EQ (countColour (paintEditor(), opening, hotText), 0);
    // Without hover the Opening readout is drawn in dimText.
    EXPECT_GT (countColour (paintEditor(), opening, dimText), 0);

    ed().mouseMove (at (200.0f, 388.0f));
    EXPECT_GT (countColour (paintEditor(), opening, hotText), 0);

    // The vortex is not the readout.
    ed().mouseMove (at (300.0f, 201.0f));
    EXPECT_EQ (countColour (paintEditor(), opening, hotText), 0);

    // Dragging MIX keeps it lit after the pointer has left it.
    ed().mouseDown (at (360.0f, 388.0f));
    ed().mouseDrag (at (360.0f, 300.0f));
    // The pointer moves to empty canvas while the button is still held.
    ed().mouseMove (at (40.0f, 60.0f));
    EXPECT_GT (countColour (paintEditor(), mix, hotText), 0);
    ed().mouseUp (at (360.0f, 300.0f));
    EXPECT_EQ (countColour (paintEditor(), mix, hotText), 0);
}

TEST_F (Paint, ReadoutNumbersRoundHalvesToEven)
{
    // Pictures are compared, not read: a value must look like the integer it rounds to.
    processor->safeMode = true;
    openAt (600);

    const auto readoutAt = [this] (float opening)
    {
        setParam (ParamIds::open, opening);
        // Each readout is cropped at scale 1, so equal pictures mean equal digits.
        return readoutBand (paintEditor(), 1.0f);
    };

    // Worked rounding: 12.5 draws as 12, not 13; 67.5 draws as 68; and 99.6 rounds up to 100.
    EXPECT_TRUE (sameImage (readoutAt (12.5f), readoutAt (12.0f)));
    EXPECT_FALSE (sameImage (readoutAt (12.5f), readoutAt (13.0f)));
    EXPECT_TRUE (sameImage (readoutAt (67.5f), readoutAt (68.0f)));
    EXPECT_TRUE (sameImage (readoutAt (99.6f), readoutAt (100.0f)));
}

TEST_F (Paint, AboutOverlayDimsEverythingAndUnderlinesAHoveredLink)
{
    processor->advancedVisible = true;
    openAt (1200);
    // Clicking the version text opens the overlay.
    click (45.0f, 16.0f);

    auto image = paintEditor();
    const auto backdrop = juce::Colours::black.withAlpha (0.55f);

    EXPECT_TRUE (coloursNear (pixelAt (image, 5.0f, 450.0f), composite (panelFill, backdrop)));
    EXPECT_TRUE (coloursNear (pixelAt (image, 5.0f, 395.0f), composite (background, backdrop)));
    // (170, 200) lies inside the about box, which is drawn opaque over the backdrop.
    EXPECT_EQ (pixelAt (image, 170.0f, 200.0f), aboutFill);
    EXPECT_EQ (countColour (image, { 210.0f, 250.0f, 180.0f, 1.0f }, paleText), 0);

    ed().mouseMove (at (300.0f, 244.0f));
    image = paintEditor();

    // One design unit high, as wide as the measured text and centred on x 300.
    const auto w = textWidth (juce::Font (juce::FontOptions (11.0f, juce::Font::plain)).withExtraKerningFactor (1.0f / 22.0f),
                              profileLinkText());
    // Pixel row 501 is design y 250.5, inside the one-unit underline row at y 250.
    const auto row = 501;
    int first = -1, last = -1;

    for (int x = 0; x < image.getWidth(); ++x)
        if (coloursNear (image.getPixelAt (x, row), paleText, 40))
            last = (first < 0 ? (first = x) : x);

    ASSERT_GE (first, 0);
    EXPECT_NEAR ((float) (last + 1 - first), 2.0f * w, 2.0f);
    // The midpoint in pixels should be 600, which is design x 300 at scale 2.
    EXPECT_NEAR ((float) (first + last + 1) / 2.0f, 600.0f, 1.0f);
    // The half unit just below stays clear, so the underline is no more than one unit high.
    EXPECT_EQ (countColour (image, { 210.0f, 251.0f, 180.0f, 0.5f }, paleText), 0);

    // Leaving the editor takes the underline away.
    ed().mouseExit (at (700.0f, 700.0f));
    EXPECT_EQ (countColour (paintEditor(), { 210.0f, 250.0f, 180.0f, 1.0f }, paleText), 0);
}

TEST_F (Paint, ValuesChangedWhileThePanelWasHiddenShowWhenItOpens)
{
    openAt (1200);
    setParam ("feedback", 99.0f);

    ed().setAdvancedVisible (true);
    const auto image = paintEditor();

    // (377, 469.5) is the last pixel of a full 56-unit bar in column 3 (322 + 56 - 1). Feedback
    // set to 99 while the panel was hidden still shows at full length once the panel opens.
    EXPECT_TRUE (coloursNear (pixelAt (image, 377.0f, 469.5f), composite (trackColour, accent.withAlpha (0.75f))));
}
