/*
 * Builds a JUCE radial ColourGradient from centre out to a point radius to its right, taking the
 * first and last stops as its ends.
 */
#include "RadialGradient.h"

juce::ColourGradient makeRadialGradient (juce::Point<float> centre, float radius,
                                         std::initializer_list<GradientStop> stops)
{
    jassert (stops.size() >= 2);

    juce::ColourGradient gradient (stops.begin()->colour, centre,
                                   (stops.end() - 1)->colour, { centre.x + radius, centre.y },
                                   true);

    // Interior stops at exactly 0 or 1 are dropped, since the ends already hold those positions.
    for (auto stop = stops.begin() + 1; stop < stops.end() - 1; ++stop)
        if (stop->position > 0.0 && stop->position < 1.0)
            gradient.addColour (stop->position, stop->colour);

    return gradient;
}
