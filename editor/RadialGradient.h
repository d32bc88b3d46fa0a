#pragma once

#include <juce_graphics/juce_graphics.h>
#include <initializer_list>

// One colour stop of a radial gradient: 0 at the centre, 1 at the rim.
struct GradientStop
{
    double position;
    juce::Colour colour;
};

// A radial gradient about centre that reaches its last stop at distance radius. The first and
// last stops count as positions 0 and 1 whatever they say; stops strictly between are added.
juce::ColourGradient makeRadialGradient (juce::Point<float> centre, float radius,
                                         std::initializer_list<GradientStop> stops);
