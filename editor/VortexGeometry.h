#pragma once

#include <juce_graphics/juce_graphics.h>

#include "EditorLayout.h"

#include <array>
#include <cmath>

// Sizes and angles of the vortex, in design units of the 600-wide canvas. They
// are the only things about the vortex that follow Opening (n, 0 to 1), so they
// live here as plain functions that painting, the animation timer and the tests
// share. Every value is single precision in the order the drawing relies on.
namespace VortexGeometry
{
    constexpr float centreX = 300.0f;
    constexpr float centreY = 201.0f;
    constexpr float degreesToRadians = 0.017453292f;
    constexpr int numArms = 14;

    inline float glowRadius (float n)          { return n * 24.0f + 46.0f; }
    inline float discRadius (float n)          { return n * 49.6f + 5.0f; }
    inline float armInner (float n)            { return discRadius (n) + 1.0f; }
    inline float armOuter (float n)            { return n * 18.0f + 44.0f; }
    inline float armMid (float n)              { return (armOuter (n) + armInner (n)) * 0.5f; }
    inline float armRotationDegrees (float n)  { return (n * 270.0f - 135.0f) * 0.6f; }
    inline float armTwistDegrees (float n)     { return n * 14.0f + 10.0f; }
    inline float armStrokeWidth (float n)      { return 2.6f - n; }

    // Stars are clipped a little inside the disc so none sits on its rim.
    inline float starClipRadius (float n)      { return discRadius (n) - 1.5f; }

    // Three overlapping rectangles well inside the dark disc, in whole design units: the
    // disc is opaque, so the layers painted before it (backdrop, glow, arms) leave them out
    // of their clip. The picture is the same, and the 33 ms tick, which repaints little but
    // the disc's box, skips most of their gradient pixels. Each rectangle has its corners on
    // a circle one unit inside the rim, at 22.5, 45 and 67.5 degrees.
    inline std::array<juce::Rectangle<int>, 3> hiddenUnderDisc (float n)
    {
        const float radius = discRadius (n) - 1.0f;
        const auto inscribed = [radius] (float cosine, float sine)
        {
            const float halfWidth = radius * cosine, halfHeight = radius * sine;
            const int left = (int) std::ceil (centreX - halfWidth), top = (int) std::ceil (centreY - halfHeight);
            const int right = (int) std::floor (centreX + halfWidth), bottom = (int) std::floor (centreY + halfHeight);
            return juce::Rectangle<int>::leftTopRightBottom (left, top, juce::jmax (left, right), juce::jmax (top, bottom));
        };

        return { inscribed (0.9238795f, 0.38268343f), inscribed (0.70710677f, 0.70710677f),
                 inscribed (0.38268343f, 0.9238795f) };
    }

    // Angle 0 points to 3 o'clock; growing angles turn clockwise on screen (y down).
    inline juce::Point<float> pointAt (float angle, float distance)
    {
        return { centreX + std::cos (angle) * distance, centreY + std::sin (angle) * distance };
    }

    struct ArmCurve
    {
        juce::Point<float> start, control, end;
    };

    // Arm j of the 14: it starts just outside the disc and bends clockwise by the
    // twist as it runs outward.
    inline ArmCurve armCurve (float n, int j)
    {
        const auto a = ((float) j / (float) numArms * 360.0f + armRotationDegrees (n)) * degreesToRadians;
        const auto twist = armTwistDegrees (n);

        return { pointAt (a, armInner (n)),
                 pointAt (a + (twist * 0.4f) * degreesToRadians, armMid (n)),
                 pointAt (a + twist * degreesToRadians, armOuter (n)) };
    }

    // A raised cosine with a 2.4 s period: 0.25 when t - phase is a whole period,
    // fully opaque half a period later.
    inline float twinkleAlpha (float secondsSinceStart, float phase)
    {
        const auto k = std::cos (((secondsSinceStart - phase) / 2.4f) * 6.2831855f);
        return (0.5f - k * 0.5f) * 0.75f + 0.25f;
    }

    // The component-pixel box that an animation tick repaints: the disc plus two
    // design units, so the clipped stars are all that gets redrawn.
    inline juce::Rectangle<int> tickRepaintArea (int componentWidth, float n)
    {
        const auto s = canvasScale (componentWidth);
        const auto r = discRadius (n) + 2.0f;

        return juce::Rectangle<float> (centreX - r, centreY - r, 2.0f * r, 2.0f * r)
                   .transformedBy (juce::AffineTransform::scale (s))
                   .getSmallestIntegerContainer();
    }
}
