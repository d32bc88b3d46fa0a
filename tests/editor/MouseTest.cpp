/*
 * Drives the editor's mouse handlers directly with built events and checks the results: parameter
 * values, gesture counts, switch and panel state, the settings file on disk, the about overlay,
 * the cursor and full-repaint requests. Positions are given in design units and are turned into
 * pixels either by the fixture's `at` or, in dragUp, by the width-over-600 scale. A GestureCounter
 * attached after openEditor records what one parameter saw. The overlay's state is read back from
 * a painted pixel rather than from editor internals. Table-driven tests set the processor flags
 * and parameter values first, then reopen the editor for each case.
 */
#include "EditorFixture.h"

#include "editor/AboutTexts.h"
#include "processor/SettingsFile.h"

namespace
{
    // Centres of the regions, in design units.
    constexpr float openingX = 200.0f, readoutY = 388.0f;
    constexpr float mixX = 360.0f;
    constexpr float vortexX = 300.0f, vortexY = 201.0f;
    constexpr float safeX = 467.0f, switchY = 16.0f;
    constexpr float advancedX = 545.0f;
    constexpr float versionX = 45.0f;
    constexpr float linkX = 300.0f, linkY = 244.0f;
    constexpr float emptyX = 40.0f, emptyY = 60.0f;

    float columnX (int i) { return 100.0f * (float) i + 50.0f; }
    constexpr float columnY = 450.0f;
}

class Mouse : public EditorFixture
{
protected:
    // Press at the start, move up by `travel` component pixels in ten equal steps, release.
    void dragUp (float designX, float designY, float travel, bool shift = false)
    {
        // Design width is 600 units, so a 1200-pixel-wide editor gives s = 2, and travel stays in
        // pixels.
        const auto s = (float) ed().getWidth() / 600.0f;
        const juce::Point<float> start { designX * s, designY * s };

        ed().mouseDown (atPixel (start, 1, shift));

        // Each drag position is measured from the press point. The tenth step reaches the full
        // travel, so the last drag and the release land on the same point.
        for (int step = 1; step <= 10; ++step)
            ed().mouseDrag (atPixel (start.translated (0.0f, -travel * (float) step / 10.0f), 1, shift));

        ed().mouseUp (atPixel (start.translated (0.0f, -travel), 1, shift));
    }

    // The framework's order for a double-click: press, release, press (2 clicks), release, double-click.
    void doubleClick (float designX, float designY)
    {
        ed().mouseDown (at (designX, designY, 1));
        ed().mouseUp (at (designX, designY, 1));
        // The second press and release carry a click count of 2, as a real double-click would, so
        // the editor can tell it apart from a fresh press.
        ed().mouseDown (at (designX, designY, 2));
        ed().mouseUp (at (designX, designY, 2));
        ed().mouseDoubleClick (at (designX, designY, 2));
    }

    // The overlay's backdrop darkens the otherwise empty lower left corner of the canvas.
    bool overlayShown()
    {
        // When the overlay is hidden, nothing but background is drawn at design (5, 395). Any
        // other colour there means the backdrop is covering it.
        return pixelAt (paintEditor(), 5.0f, 395.0f) != EditorColours::background;
    }

    bool settingsFileSaysSafe()
    {
        // The value is read back from disk through the settings options, so this sees what the
        // editor actually wrote, not the processor's in-memory flag.
        juce::PropertiesFile file (getSettingsOptions());
        return file.getValue ("safeMode") == "1";
    }
};

TEST_F (Mouse, VerticalDragsCoverTheirRangesWithOneGesture)
{
    struct Case { const char* what; int width; float x, y; const char* id; float start; float travel; bool shift; float expected; };

    for (const auto& c : {
             // Worked rates taken from the table. Opening covers 0 to 100 over 200 design units,
             // so 400 pixels at scale 2 gives 100 and 200 pixels gives 50. The vortex drag adds 50
             // × 0.5 = 25 to 20, giving 45. With shift the rate is a fifth: 200 units give 20, and
             // 1000 give 100. Mix covers its range in 150 units, so -56.25 pixels at 0.75 is -75
             // units, which takes 50 to 0.
             Case { "opening: 200 units",          600, openingX, readoutY, ParamIds::open,  0.0f, 200.0f, false, 100.0f },
             Case { "opening: 400 pixels at 2",   1200, openingX, readoutY, ParamIds::open,  0.0f, 400.0f, false, 100.0f },
             Case { "opening: 200 pixels at 2",   1200, openingX, readoutY, ParamIds::open,  0.0f, 200.0f, false,  50.0f },
             Case { "vortex drives opening",       600, vortexX,  vortexY,  ParamIds::open, 20.0f,  50.0f, false,  45.0f },
             Case { "opening with shift",          600, openingX, readoutY, ParamIds::open,  0.0f, 200.0f, true,   20.0f },
             Case { "opening with shift, 5x",      600, openingX, readoutY, ParamIds::open,  0.0f, 1000.0f, true, 100.0f },
             Case { "mix: 150 units",              600, mixX,     readoutY, ParamIds::mix,   0.0f, 150.0f, false, 100.0f },
             Case { "mix downwards at 0.75",       450, mixX,     readoutY, ParamIds::mix,  50.0f, -56.25f, false, 0.0f },
             Case { "feedback: full travel",       600, columnX (3), columnY, "feedback", 0.0f, 150.0f, false, 99.0f },
             Case { "mod depth: half travel",      600, columnX (4), columnY, "modDepth", 0.0f, 75.0f, false, 1.0f },
         })
    {
        SCOPED_TRACE (c.what);
        processor->advancedVisible = true;
        setParam (c.id, c.start);
        openEditor();
        // 520 is the design height with the panel shown, scaled by the same width ratio.
        ed().setSize (c.width, 520 * c.width / 600);

        GestureCounter gestures (param (c.id));
        // This watches Mix when Opening is dragged and Opening otherwise, to check that a drag
        // changes only its own parameter.
        GestureCounter otherOpening (param (juce::String (c.id) == ParamIds::open ? ParamIds::mix : ParamIds::open));
        dragUp (c.x, c.y, c.travel, c.shift);

        EXPECT_NEAR (paramValue (c.id), c.expected, 0.01f);
        // Exactly one begin and one end, even though the drag sends ten move events.
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        EXPECT_EQ (otherOpening.changes, 0);
    }
}

TEST_F (Mouse, DragsClampAtTheEndsAndTurnBackAtOnce)
{
    processor->advancedVisible = true;
    openEditor();

    // Mix 50: up by 200 units holds at 100, then 30 units down gives 80.
    const juce::Point<float> start { mixX, readoutY };
    ed().mouseDown (at (start.x, start.y));
    // Mix starts at 50 and needs only 75 units to reach 100, so 200 units overshoots and clamps.
    // Moving back 30 units gives 100 - 30 × 100/150 = 80. The drag therefore counts from the
    // clamped point, not from the press.
    ed().mouseDrag (at (start.x, start.y - 200.0f));
    EXPECT_FLOAT_EQ (paramValue (ParamIds::mix), 100.0f);
    ed().mouseDrag (at (start.x, start.y - 170.0f));
    EXPECT_NEAR (paramValue (ParamIds::mix), 80.0f, 0.01f);
    ed().mouseUp (at (start.x, start.y - 170.0f));

    // Size down past its bottom, then back up by a third of the travel.
    ed().mouseDown (at (columnX (0), columnY));
    ed().mouseDrag (at (columnX (0), columnY + 400.0f));
    EXPECT_FLOAT_EQ (paramValue ("size"), 0.0f);
    // The drag went 400 units down and clamped at 0; 50 units back up gives 50/150 of the range,
    // which is 33.33.
    ed().mouseDrag (at (columnX (0), columnY + 350.0f));
    EXPECT_NEAR (paramValue ("size"), 100.0f / 3.0f, 0.01f);
    ed().mouseUp (at (columnX (0), columnY + 350.0f));
}

TEST_F (Mouse, ADragFromEmptyCanvasChangesNothing)
{
    openEditor();
    GestureCounter opening (param (ParamIds::open)), mix (param (ParamIds::mix));

    dragUp (emptyX, emptyY, 150.0f);

    // The counts include both the drag begins and the value changes, so even a gesture that
    // changes nothing would fail this.
    EXPECT_EQ (opening.begins + opening.changes + mix.begins + mix.changes, 0);
    EXPECT_FLOAT_EQ (paramValue (ParamIds::open), ParamDefaults::open);
}

TEST_F (Mouse, DoubleClickResetsAsOneCompleteGesture)
{
    struct Case { const char* what; float x, y; const char* id; float before; float expected; int gestures; };

    for (const auto& c : {
             // The expected gesture counts are 3 when the value moves and 2 when it already sits
             // at the default. So each of the two presses makes one begin/end pair, and the reset
             // adds a third pair only when it changes the value.
             Case { "vortex",                  vortexX,  vortexY,  ParamIds::open, 80.0f, ParamDefaults::open, 3 },
             Case { "opening readout",         openingX, readoutY, ParamIds::open, 10.0f, ParamDefaults::open, 3 },
             Case { "opening already default", openingX, readoutY, ParamIds::open, ParamDefaults::open, ParamDefaults::open, 2 },
             Case { "mix readout",             mixX,     readoutY, ParamIds::mix,  90.0f, ParamDefaults::mix, 3 },
         })
    {
        SCOPED_TRACE (c.what);
        setParam (c.id, c.before);
        openEditor();
        GestureCounter gestures (param (c.id));

        doubleClick (c.x, c.y);

        EXPECT_FLOAT_EQ (paramValue (c.id), c.expected);
        EXPECT_EQ (gestures.begins, c.gestures);
        EXPECT_EQ (gestures.ends, c.gestures);
    }
}

TEST_F (Mouse, DoubleClickOnAColumnTakesTheCurveAtTheCurrentOpening)
{
    processor->advancedVisible = true;
    setParam (ParamIds::open, 80.0f);   // the macro timer does not run here, so the columns keep their values
    setParam ("spread", 5.0f);
    openEditor();

    doubleClick (columnX (2), columnY);

    // Spread is column 2. Its reset target is the macro curve's value at Opening 80, not the
    // parameter's own default.
    EXPECT_FLOAT_EQ (paramValue ("spread"), processor->getMacroValue (2));
    // This guards the previous check: if the curve value equalled the default, the test could not
    // tell the two targets apart.
    EXPECT_NE (paramValue ("spread"), param ("spread").convertFrom0to1 (param ("spread").getDefaultValue()));
}

TEST_F (Mouse, SafeClickWritesTheSettingsFileAtOnce)
{
    openEditor();

    click (safeX, switchY);
    EXPECT_TRUE (processor->safeMode);
    EXPECT_TRUE (settingsFileSaysSafe());
    // The test expects a newly built processor to pick up safe mode from the file just written.
    EXPECT_TRUE (QuillmereProcessor().safeMode);

    click (safeX, switchY);
    EXPECT_FALSE (processor->safeMode);
    EXPECT_FALSE (settingsFileSaysSafe());
}

TEST_F (Mouse, DoubleClickOnASwitchFlipsItOnce)
{
    openEditor();

    // The double-click sequence presses twice, but the switch is expected to end up flipped once,
    // so the second press and the double-click do not toggle it back.
    doubleClick (safeX, switchY);
    EXPECT_TRUE (processor->safeMode);

    doubleClick (advancedX, switchY);
    EXPECT_TRUE (processor->advancedVisible);
    // Showing the panel through the switch also grows the editor to the 520-unit height.
    EXPECT_EQ (ed().getHeight(), 520);
}

TEST_F (Mouse, AboutOverlayOpensFollowsItsLinkAndCloses)
{
    processor->advancedVisible = true;
    openEditor();
    GestureCounter opening (param (ParamIds::open));

    click (versionX, switchY);
    ASSERT_TRUE (overlayShown());

    // The link opens the page and leaves the overlay open; a second press of a double-click does not.
    ed().mouseDown (at (linkX, linkY, 1));
    // The link is followed once for the whole double-click sequence, as the count below requires.
    ed().mouseUp (at (linkX, linkY, 1));
    ed().mouseDown (at (linkX, linkY, 2));
    ed().mouseUp (at (linkX, linkY, 2));
    ed().mouseDoubleClick (at (linkX, linkY, 2));
    EXPECT_EQ (linkOpenings, 1);
    // Compared as the URL's string form without parameters, the same form used for the recorded
    // request.
    EXPECT_EQ (lastLink, juce::URL (profileUrl()).toString (false));
    EXPECT_TRUE (overlayShown());

    // A press on a parameter region only closes the overlay; no gesture, no double-click reset.
    ed().mouseDown (at (vortexX, vortexY, 1));
    // The drag over the vortex is part of the check: while the overlay is open, even a moving
    // press must not start a gesture.
    ed().mouseDrag (at (vortexX, vortexY - 50.0f, 1));
    ed().mouseUp (at (vortexX, vortexY - 50.0f, 1));
    EXPECT_FALSE (overlayShown());
    EXPECT_EQ (opening.begins + opening.changes, 0);

    // A double-click on the version text opens the overlay and closes it again.
    doubleClick (versionX, switchY);
    EXPECT_FALSE (overlayShown());
    EXPECT_EQ (linkOpenings, 1);
}

TEST_F (Mouse, CursorFollowsTheRegionUnderTheMouse)
{
    struct Case { float x, y; juce::MouseCursor::StandardCursorType cursor; };

    processor->advancedVisible = true;
    openEditor();

    for (const auto& c : { Case { emptyX, emptyY, juce::MouseCursor::NormalCursor },
                           Case { versionX, switchY, juce::MouseCursor::PointingHandCursor },
                           Case { safeX, switchY, juce::MouseCursor::PointingHandCursor },
                           Case { advancedX, switchY, juce::MouseCursor::PointingHandCursor },
                           Case { vortexX, vortexY, juce::MouseCursor::UpDownResizeCursor },
                           Case { openingX, readoutY, juce::MouseCursor::UpDownResizeCursor },
                           Case { mixX, readoutY, juce::MouseCursor::UpDownResizeCursor },
                           Case { columnX (5), columnY, juce::MouseCursor::UpDownResizeCursor } })
    {
        ed().mouseMove (at (c.x, c.y));
        // Cursors are compared as MouseCursor objects built from the expected standard type.
        EXPECT_TRUE (ed().getMouseCursor() == juce::MouseCursor (c.cursor)) << c.x << ", " << c.y;
    }

    // With the overlay open only the link shows a hand.
    click (versionX, switchY);
    ed().mouseMove (at (linkX, linkY));
    EXPECT_TRUE (ed().getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    ed().mouseMove (at (safeX, switchY));
    // The safe switch, a hand without the overlay, falls back to the normal cursor while the
    // overlay is open.
    EXPECT_TRUE (ed().getMouseCursor() == juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

namespace
{
    // Counts the editor's requests for a full repaint through the framework's hook for
    // components with a cached image; the requests go no further.
    struct FullRepaintCounter : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        // Only full-area requests are counted; partial invalidations return false uncounted.
        bool invalidateAll() override { ++count; return false; }
        bool invalidate (const juce::Rectangle<int>&) override { return false; }
        void releaseResources() override {}

        int count = 0;
    };
}

TEST_F (Mouse, RepaintsOnlyWhenSomethingShownChanges)
{
    openEditor();
    // The component is made visible because the framework drops repaint requests on an invisible
    // one before they reach the cached image, which would leave the counter at zero.
    ed().setVisible (true);
    // The editor takes ownership of the counter. The raw pointer stays valid until it is replaced
    // with nullptr at the end of the test, which deletes it.
    auto* repaints = new FullRepaintCounter();
    ed().setCachedComponentImage (repaints);
    // Installing the image may itself request a repaint, so the count starts from zero only after
    // it.
    repaints->count = 0;

    ed().mouseMove (at (emptyX, emptyY));
    EXPECT_EQ (repaints->count, 0);
    ed().mouseMove (at (mixX, readoutY));
    // Entering the Mix readout changes what is lit and costs one repaint. Moving within the same
    // region costs none.
    ed().mouseMove (at (mixX + 10.0f, readoutY));
    EXPECT_EQ (repaints->count, 1);

    // Nothing to drag on empty canvas; the release still repaints.
    ed().mouseDown (at (emptyX, emptyY));
    ed().mouseDrag (at (emptyX, emptyY - 80.0f));
    EXPECT_EQ (repaints->count, 1);
    ed().mouseUp (at (emptyX, emptyY - 80.0f));
    EXPECT_EQ (repaints->count, 2);

    // A hidden panel shows no advanced values: their changes cost no repaint until it opens.
    setParam ("feedback", 99.0f);
    EXPECT_EQ (repaints->count, 2);
    // Opening the panel may itself repaint, so the later check counts from the value taken
    // afterwards.
    ed().setAdvancedVisible (true);
    const auto countAfterShowing = repaints->count;
    setParam ("feedback", 0.0f);
    EXPECT_EQ (repaints->count, countAfterShowing + 1);

    ed().setCachedComponentImage (nullptr);
}
