#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

// Angles and points of the safe-mode knob, in design units. Angles are radians
// clockwise from 12 o'clock, the convention of Path::addCentredArc, so the arcs
// and the straight parts (ticks, pointer) agree. The knob sweeps 270 degrees
// from 7:30 through 12 to 4:30 o'clock.
namespace KnobGeometry
{
    constexpr float centreX = 300.0f;
    constexpr float centreY = 205.0f;
    constexpr float sweep = 4.712389f;        // 270 degrees
    constexpr float startAngle = 3.926991f;   // 7:30 o'clock, the same direction as -3pi/4
    constexpr float trackStart = -2.3561945f;
    constexpr float trackEnd = 2.3561945f;
    constexpr float trackRadius = 138.0f;
    constexpr float bodyRadius = 112.0f;
    constexpr int numTicks = 11;

    // The track's outer edge (its stroke is 8 units wide): the knob's hit circle.
    constexpr float hitRadius = trackRadius + 4.0f;

    inline float pointerAngle (float n)  { return n * sweep + startAngle; }

    // At 0.2 % and below the arc would be a lone round cap, so it is left out.
    inline bool showsValueArc (float n)  { return n > 0.002f; }

    // The end angle for addCentredArc: the pointer angle brought into the range
    // that starts at trackStart.
    inline float valueArcEnd (float n)   { return pointerAngle (n) - 6.2831855f; }

    inline float tickAngle (int i)       { return (float) i * sweep / 10.0f + startAngle; }

    inline juce::Point<float> pointAt (float angle, float distance)
    {
        return { centreX + std::sin (angle) * distance, centreY - std::cos (angle) * distance };
    }

    struct Pointer
    {
        juce::Point<float> inner, outer;
    };

    inline Pointer pointer (float n)
    {
        const auto a = pointerAngle (n);
        const auto sx = std::sin (a) * bodyRadius;
        const auto sy = -std::cos (a) * bodyRadius;

        return { { sx * 0.38f + centreX, sy * 0.38f + centreY },
                 { sx * 0.66f + centreX, sy * 0.66f + centreY } };
    }
}
