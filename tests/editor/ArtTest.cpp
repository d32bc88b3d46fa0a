#include "EditorFixture.h"

#include "editor/KnobGeometry.h"
#include "editor/VortexGeometry.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
    constexpr float pi = 3.14159265f;

    float distanceFromVortexCentre (const QuillmereEditor::Star& star)
    {
        return std::hypot (star.x - 300.0f, star.y - 201.0f);
    }

    // Watches what the editor asks to have repainted, through the framework's own hook for
    // components that keep a cached image: every repaint request of a visible component
    // reaches it, already clipped to the component. It swallows the requests.
    struct RepaintRecorder : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { ++fullRepaints; return false; }
        bool invalidate (const juce::Rectangle<int>& area) override { areas.push_back (area); return false; }
        void releaseResources() override {}

        void clear() { fullRepaints = 0; areas.clear(); }

        int fullRepaints = 0;
        std::vector<juce::Rectangle<int>> areas;
    };

    bool isLobeColour (juce::Colour c)
    {
        // Every stop of the lobes' gradient has red above 0xD0; the background has 0x1E.
        return c.getRed() > 0xC8;
    }
}

//==============================================================================
TEST (StarField, MatchesTheFixedSky)
{
    const auto stars = QuillmereEditor::generateStars();
    ASSERT_EQ (stars.size(), 45u);

    const auto& first = stars.front();
    EXPECT_NEAR (first.x, 300.3447f, 1e-4f);
    EXPECT_NEAR (first.y, 200.8127f, 1e-4f);
    EXPECT_NEAR (first.radius, 0.4974f, 1e-4f);
    EXPECT_NEAR (first.phase, 1.2785f, 1e-4f);
    EXPECT_EQ (first.colour, juce::Colours::white);

    int tinted = 0;
    float farthest = 0.0f;

    for (const auto& star : stars)
    {
        EXPECT_TRUE (star.colour == EditorColours::starTint || star.colour == juce::Colours::white);
        EXPECT_GT (star.radius, 0.4f);
        EXPECT_LE (star.radius, 2.0f);
        EXPECT_GT (star.phase, 0.0f);
        EXPECT_LE (star.phase, 2.4f);
        EXPECT_LT (distanceFromVortexCentre (star), 53.0f);

        tinted += star.colour == EditorColours::starTint ? 1 : 0;
        farthest = std::max (farthest, distanceFromVortexCentre (star));
    }

    EXPECT_EQ (tinted, 8);
    EXPECT_NEAR (farthest, 52.84f, 0.005f);

    // Every editor draws the same sky.
    const auto again = QuillmereEditor::generateStars();
    for (size_t i = 0; i < stars.size(); ++i)
    {
        EXPECT_EQ (again[i].x, stars[i].x);
        EXPECT_EQ (again[i].y, stars[i].y);
        EXPECT_EQ (again[i].phase, stars[i].phase);
    }
}

TEST (StarField, TheClipShowsOnlyTheInnermostStarsAtLowOpening)
{
    const auto stars = QuillmereEditor::generateStars();

    const auto countInside = [&stars] (float clipRadius)
    {
        return std::count_if (stars.begin(), stars.end(),
                              [clipRadius] (const auto& s) { return distanceFromVortexCentre (s) < clipRadius; });
    };

    EXPECT_EQ (countInside (VortexGeometry::starClipRadius (0.0f)), 1);
    EXPECT_LT (distanceFromVortexCentre (stars.front()), VortexGeometry::starClipRadius (0.0f));
    EXPECT_EQ (countInside (VortexGeometry::starClipRadius (1.0f)), 45);
}

TEST (StarField, TwinkleIsARaisedCosineOverTwoPointFourSeconds)
{
    const auto alphaByte = [] (float t, float phase)
    {
        return (int) juce::Colours::white.withAlpha (VortexGeometry::twinkleAlpha (t, phase)).getAlpha();
    };

    for (const auto phase : { 0.1f, 1.2785f, 2.4f })
    {
        SCOPED_TRACE (phase);
        EXPECT_EQ (alphaByte (phase, phase), 64);
        EXPECT_EQ (alphaByte (phase + 1.2f, phase), 255);
        EXPECT_EQ (alphaByte (phase + 2.4f, phase), 64);
        EXPECT_EQ (alphaByte (phase + 0.6f, phase), alphaByte (phase + 1.8f, phase));
    }
}

//==============================================================================
TEST (VortexGeometry, FollowsOpening)
{
    struct Case { float n, glow, disc, inner, outer, rotation, twist, stroke, clip; };

    for (const auto& c : { Case { 0.0f, 46.0f,  5.0f,  6.0f, 44.0f, -81.0f, 10.0f, 2.6f,  3.5f },
                           Case { 0.5f, 58.0f, 29.8f, 30.8f, 53.0f,   0.0f, 17.0f, 2.1f, 28.3f },
                           Case { 1.0f, 70.0f, 54.6f, 55.6f, 62.0f,  81.0f, 24.0f, 1.6f, 53.1f } })
    {
        SCOPED_TRACE (c.n);
        EXPECT_NEAR (VortexGeometry::glowRadius (c.n), c.glow, 1e-4f);
        EXPECT_NEAR (VortexGeometry::discRadius (c.n), c.disc, 1e-4f);
        EXPECT_NEAR (VortexGeometry::armInner (c.n), c.inner, 1e-4f);
        EXPECT_NEAR (VortexGeometry::armOuter (c.n), c.outer, 1e-4f);
        EXPECT_NEAR (VortexGeometry::armRotationDegrees (c.n), c.rotation, 1e-4f);
        EXPECT_NEAR (VortexGeometry::armTwistDegrees (c.n), c.twist, 1e-4f);
        EXPECT_NEAR (VortexGeometry::armStrokeWidth (c.n), c.stroke, 1e-6f);
        EXPECT_NEAR (VortexGeometry::starClipRadius (c.n), c.clip, 1e-4f);

        // Each arm runs from just outside the disc to its outer distance, turned clockwise by the twist.
        for (int j = 0; j < 14; ++j)
        {
            const auto arm = VortexGeometry::armCurve (c.n, j);
            const auto expectedStart = (c.rotation + (float) j * 360.0f / 14.0f) * pi / 180.0f;
            const auto angleOf = [] (juce::Point<float> p) { return std::atan2 (p.y - 201.0f, p.x - 300.0f); };
            const auto turned = [] (float from, float to) { return std::remainder (to - from, 2.0f * pi); };

            EXPECT_NEAR (arm.start.getDistanceFrom ({ 300.0f, 201.0f }), c.inner, 1e-3f);
            EXPECT_NEAR (arm.control.getDistanceFrom ({ 300.0f, 201.0f }), (c.inner + c.outer) * 0.5f, 1e-3f);
            EXPECT_NEAR (arm.end.getDistanceFrom ({ 300.0f, 201.0f }), c.outer, 1e-3f);
            EXPECT_NEAR (turned (expectedStart, angleOf (arm.start)), 0.0f, 1e-4f);
            EXPECT_NEAR (turned (angleOf (arm.start), angleOf (arm.control)), c.twist * 0.4f * pi / 180.0f, 1e-4f);
            EXPECT_NEAR (turned (angleOf (arm.start), angleOf (arm.end)), c.twist * pi / 180.0f, 1e-4f);
        }
    }

    // With no rotation the first arm starts exactly at 3 o'clock of the disc.
    const auto first = VortexGeometry::armCurve (0.5f, 0);
    EXPECT_EQ (first.start, juce::Point<float> (330.8f, 201.0f));
    EXPECT_GT (first.end.y, 201.0f);
}

TEST (KnobGeometry, PointerTicksAndValueArcFollowOpening)
{
    const auto r = std::sqrt (0.5f);

    // Pointer: 7:30 o'clock at 0, straight up at 0.5, 4:30 o'clock at 1.
    struct Case { float n, dirX, dirY; };
    for (const auto& c : { Case { 0.0f, -r, r }, Case { 0.5f, 0.0f, -1.0f }, Case { 1.0f, r, r } })
    {
        SCOPED_TRACE (c.n);
        const auto ends = KnobGeometry::pointer (c.n);
        EXPECT_NEAR (ends.inner.x, 300.0f + c.dirX * 112.0f * 0.38f, 1e-3f);
        EXPECT_NEAR (ends.inner.y, 205.0f + c.dirY * 112.0f * 0.38f, 1e-3f);
        EXPECT_NEAR (ends.outer.x, 300.0f + c.dirX * 112.0f * 0.66f, 1e-3f);
        EXPECT_NEAR (ends.outer.y, 205.0f + c.dirY * 112.0f * 0.66f, 1e-3f);
    }

    const auto up = KnobGeometry::pointer (0.5f);
    EXPECT_NEAR (up.inner.y, 162.44f, 1e-4f);
    EXPECT_NEAR (up.outer.y, 131.08f, 1e-4f);

    // Ticks: 0 at 7:30, 5 at 12 and 10 at 4:30 o'clock, from 150 to 156 units out.
    EXPECT_NEAR (KnobGeometry::pointAt (KnobGeometry::tickAngle (0), 150.0f).x, 300.0f - 150.0f * r, 1e-3f);
    EXPECT_NEAR (KnobGeometry::pointAt (KnobGeometry::tickAngle (0), 150.0f).y, 205.0f + 150.0f * r, 1e-3f);
    EXPECT_NEAR (KnobGeometry::pointAt (KnobGeometry::tickAngle (5), 150.0f).x, 300.0f, 1e-3f);
    EXPECT_NEAR (KnobGeometry::pointAt (KnobGeometry::tickAngle (5), 156.0f).y, 49.0f, 1e-3f);
    EXPECT_NEAR (KnobGeometry::pointAt (KnobGeometry::tickAngle (10), 156.0f).x, 300.0f + 156.0f * r, 1e-3f);
    EXPECT_NEAR (KnobGeometry::pointAt (KnobGeometry::tickAngle (10), 156.0f).y, 205.0f + 156.0f * r, 1e-3f);

    // The value arc needs more than 0.2 %; at the top it ends where the track ends.
    EXPECT_FALSE (KnobGeometry::showsValueArc (0.0f));
    EXPECT_FALSE (KnobGeometry::showsValueArc (0.002f));
    EXPECT_TRUE (KnobGeometry::showsValueArc (std::nextafter (0.002f, 1.0f)));
    EXPECT_NEAR (KnobGeometry::valueArcEnd (1.0f), KnobGeometry::trackEnd, 1e-6f);
    EXPECT_NEAR (KnobGeometry::valueArcEnd (0.5f), 0.0f, 1e-6f);
}

//==============================================================================
TEST (VortexRepaintArea, IsTheDiscBoxInComponentPixels)
{
    struct Case { int width; float n; juce::Rectangle<int> area; };

    for (const auto& c : { Case { 600, 0.35f, { 275, 176, 50, 50 } },
                           Case { 1200, 0.35f, { 551, 353, 98, 98 } },
                           Case { 600, 0.0f, { 293, 194, 14, 14 } },
                           Case { 450, 1.0f, { 182, 108, 86, 86 } } })
    {
        SCOPED_TRACE (juce::String (c.width) + " " + juce::String (c.n));
        EXPECT_EQ (VortexGeometry::tickRepaintArea (c.width, c.n), c.area);
    }
}

using Animation = EditorFixture;

TEST_F (Animation, EachTickRepaintsOnlyTheVortexBox)
{
    openEditor();
    ed().setVisible (true);
    auto* recorder = new RepaintRecorder();
    ed().setCachedComponentImage (recorder);

    auto& timer = ed();

    recorder->clear();
    timer.timerCallback();
    EXPECT_EQ (recorder->fullRepaints, 0);
    ASSERT_EQ (recorder->areas.size(), 1u);
    EXPECT_EQ (recorder->areas[0], juce::Rectangle<int> (275, 176, 50, 50));

    setParam (ParamIds::open, 100.0f);
    ed().setSize (1200, 800);
    recorder->clear();
    timer.timerCallback();
    timer.timerCallback();
    ASSERT_EQ (recorder->areas.size(), 2u);
    EXPECT_EQ (recorder->areas[0], VortexGeometry::tickRepaintArea (1200, 1.0f));
    EXPECT_EQ (recorder->areas[1], recorder->areas[0]);
    EXPECT_EQ (recorder->fullRepaints, 0);
}

TEST_F (Animation, AnUnseenSafeModeChangeRepaintsEverythingOnceAndSafeModeStaysStill)
{
    openEditor();
    ed().setVisible (true);
    auto* recorder = new RepaintRecorder();
    ed().setCachedComponentImage (recorder);
    auto& timer = ed();

    // Switched on behind the editor's back, as a restored state does.
    processor->safeMode = true;
    recorder->clear();
    for (int i = 0; i < 4; ++i)
        timer.timerCallback();
    EXPECT_EQ (recorder->fullRepaints, 1);
    EXPECT_TRUE (recorder->areas.empty());

    // And off again: one full repaint, then the vortex box on each tick.
    processor->safeMode = false;
    recorder->clear();
    timer.timerCallback();
    EXPECT_EQ (recorder->fullRepaints, 1);
    EXPECT_TRUE (recorder->areas.empty());
    timer.timerCallback();
    EXPECT_EQ (recorder->fullRepaints, 1);
    EXPECT_EQ (recorder->areas.size(), 1u);

    // A change that a paint has already drawn needs no catching up.
    processor->safeMode = true;
    ed().setCachedComponentImage (nullptr);
    paintEditor();
    recorder = new RepaintRecorder();
    ed().setCachedComponentImage (recorder);
    recorder->clear();
    timer.timerCallback();
    timer.timerCallback();
    EXPECT_EQ (recorder->fullRepaints, 0);
    EXPECT_TRUE (recorder->areas.empty());
}

//==============================================================================
using Art = EditorFixture;

TEST_F (Art, BackdropLobesSitThirtyTwoUnitsHigher)
{
    openEditor();
    const auto image = paintEditor();

    // The lobes' ellipses span y 98 to 378 in the art's own units; on the canvas 66 to 346.
    for (const auto x : { 208.0f, 392.0f })
    {
        SCOPED_TRACE (x);
        EXPECT_TRUE (isLobeColour (pixelAt (image, x, 67.0f)));
        EXPECT_EQ (pixelAt (image, x, 64.0f), EditorColours::background);
        EXPECT_TRUE (isLobeColour (pixelAt (image, x, 344.0f)));
        EXPECT_EQ (pixelAt (image, x, 347.0f), EditorColours::background);
    }
}

TEST_F (Art, BackdropLobesMeetOnTheCentreLine)
{
    // The art is a mirror image about x = 300. If either lobe spilled over the centre line
    // (or fell short of it), the picture would lose that symmetry or show a gap there.
    for (const auto width : { 600, 1200 })
    {
        SCOPED_TRACE (width);
        setParam (ParamIds::open, 0.0f);
        openEditor();
        ed().setSize (width, width * 2 / 3);
        const auto image = paintEditor();
        const auto s = (float) width / 600.0f;

        int worst = 0;

        for (int y = (int) (50 * s); y < (int) (370 * s); ++y)
        {
            for (int x = 0; x < (int) (296 * s); ++x)
            {
                // The vortex and the S-shaped seam are not mirror images; leave them out.
                if (std::hypot (((float) x + 0.5f) / s - 300.0f, ((float) y + 0.5f) / s - 201.0f) < 50.0f)
                    continue;

                const auto left = image.getPixelAt (x, y);
                const auto right = image.getPixelAt (image.getWidth() - 1 - x, y);
                worst = std::max ({ worst, std::abs (left.getRed() - right.getRed()),
                                    std::abs (left.getGreen() - right.getGreen()),
                                    std::abs (left.getBlue() - right.getBlue()) });
            }
        }

        EXPECT_LE (worst, 6);

        // Below the seam the two lobes touch on x = 300 with no gap between them.
        for (const auto x : { 297.0f, 299.0f, 300.0f, 302.0f })
            EXPECT_TRUE (isLobeColour (pixelAt (image, x, 321.0f))) << x;
    }
}

TEST_F (Art, TheVortexStaysOnItsCentreUnderTheArtsShift)
{
    openEditor();   // Opening 35: dark disc of radius 22.36 about (300, 201)
    const auto image = paintEditor();
    const auto stars = QuillmereEditor::generateStars();

    int checked = 0;

    for (int k = 0; k < 8; ++k)
    {
        const auto p = VortexGeometry::pointAt ((float) k * pi / 4.0f, 15.0f);

        // Skip points that a twinkling star might cover.
        const auto nearStar = std::any_of (stars.begin(), stars.end(), [p] (const auto& star)
                                           { return p.getDistanceFrom ({ star.x, star.y }) < star.radius + 2.0f; });
        if (nearStar)
            continue;

        ++checked;
        EXPECT_LT (pixelAt (image, p.x, p.y).getRed(), 0x30) << p.toString();
    }

    EXPECT_GE (checked, 4);
}

TEST_F (Art, SafeModeDrawsNeitherArtNorVortex)
{
    setParam (ParamIds::open, 100.0f);
    openEditor();

    // Two points of the art clear of the knob, and one deep inside the vortex's disc.
    const juce::Point<float> artPoints[] = { { 208.0f, 67.0f }, { 80.0f, 206.0f } };
    const juce::Point<float> discPoint { 300.0f, 161.0f };

    const auto vortexImage = paintEditor();
    for (const auto p : artPoints)
        EXPECT_TRUE (isLobeColour (pixelAt (vortexImage, p.x, p.y))) << p.toString();
    EXPECT_LT (pixelAt (vortexImage, discPoint.x, discPoint.y).getRed(), 0x30);

    processor->safeMode = true;
    const auto knobImage = paintEditor();
    for (const auto p : artPoints)
        EXPECT_EQ (pixelAt (knobImage, p.x, p.y), EditorColours::background) << p.toString();

    // There the knob's cap shows instead.
    EXPECT_GT (pixelAt (knobImage, discPoint.x, discPoint.y).getRed(), 0xD0);
}

TEST_F (Art, KnobValueArcCoversTheTrackUpToThePointer)
{
    const auto trackStart = KnobGeometry::pointAt (KnobGeometry::trackStart, 138.0f);
    const auto trackEnd = KnobGeometry::pointAt (KnobGeometry::trackEnd, 138.0f);

    struct Case { float opening; juce::Point<float> where; bool arc; };

    for (const auto& c : { Case { 0.0f, trackStart, false }, Case { 1.0f, trackStart, true },
                           Case { 50.0f, trackEnd, false }, Case { 100.0f, trackEnd, true } })
    {
        SCOPED_TRACE (c.opening);
        setParam (ParamIds::open, c.opening);
        processor->safeMode = true;
        openEditor();
        const auto pixel = pixelAt (paintEditor(), c.where.x, c.where.y);

        if (c.arc)
        {
            EXPECT_GT (pixel.getRed(), 0xC0);     // lavender to accent
        }
        else
        {
            EXPECT_TRUE (coloursNear (pixel, EditorColours::trackColour));
        }
    }
}

TEST_F (Art, KnobCapLightsUpWhileTheKnobOrTheOpeningReadoutIsHotOnly)
{
    setParam (ParamIds::open, 50.0f);   // the pointer points straight up, clear of the cap's centre
    processor->safeMode = true;

    // Just above the value text, 5 units from the centre of the cap's gradient.
    const juce::Point<float> capCentre { 290.0f, 188.0f };

    struct Case { const char* what; std::function<void()> act; bool hot; };

    // A press without a move sets only the drag target; a move without a press only the hover.
    const Case cases[] = {
        { "nothing",           [] {},                                      false },
        { "hovering the knob", [this] { ed().mouseMove (at (300, 205)); }, true },
        { "hovering OPENING",  [this] { ed().mouseMove (at (200, 388)); }, true },
        { "hovering MIX",      [this] { ed().mouseMove (at (350, 388)); }, false },
        { "dragging the knob", [this] { ed().mouseDown (at (300, 300)); }, true },
        { "dragging OPENING",  [this] { ed().mouseDown (at (200, 388)); }, true },
    };

    openEditor();
    const auto idle = paintEditor();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        openEditor();
        c.act();
        const auto image = paintEditor();
        ed().mouseUp (at (300, 300));

        EXPECT_TRUE (coloursNear (pixelAt (image, capCentre.x, capCentre.y),
                                  c.hot ? EditorColours::knobCapHot : EditorColours::knobCap, 5));

        // Nothing of the knob but its cap changes (the readouts below it have hot colours of their own).
        for (int y = 0; y < 370; ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                if (image.getPixelAt (x, y) != idle.getPixelAt (x, y))
                {
                    ASSERT_LT (std::hypot ((float) x + 0.5f - 300.0f, (float) y + 0.5f - 205.0f), 84.0f)
                        << "changed outside the cap at " << x << ", " << y;
                }
            }
        }
    }
}
