/*
 * Checks that makeRadialGradient builds a radial JUCE gradient whose second point lies one radius
 * to the right of the centre. It also checks that the first and last listed stops become the two
 * end colours, and that only listed stops strictly between them, with positions strictly inside 0
 * to 1, are inserted with their own positions.
 */
#include <gtest/gtest.h>

#include "editor/EditorColours.h"
#include "editor/RadialGradient.h"

TEST (RadialGradient, ReachesItsLastStopAtTheRadius)
{
    const juce::Point<float> centre { 265.0f, 161.0f };
    const auto g = makeRadialGradient (centre, 179.2f, { { 0.0, EditorColours::starTint },
                                                         { 0.45, EditorColours::accent },
                                                         { 1.0, EditorColours::accentDeep } });

    EXPECT_TRUE (g.isRadial);
    EXPECT_EQ (g.point1, centre);
    // JUCE reads a radial gradient's radius as the distance from point1 to point2, so x grows by
    // 179.2 and y stays at 161.
    EXPECT_EQ (g.point2, juce::Point<float> (265.0f + 179.2f, 161.0f));
    ASSERT_EQ (g.getNumColours(), 3);
    EXPECT_EQ (g.getColour (0), EditorColours::starTint);
    EXPECT_EQ (g.getColour (1), EditorColours::accent);
    // Only the inner stop's position is checked, because the end colours sit at 0 and 1 by
    // construction.
    EXPECT_DOUBLE_EQ (g.getColourPosition (1), 0.45);
    EXPECT_EQ (g.getColour (2), EditorColours::accentDeep);
}

TEST (RadialGradient, OnlyStopsStrictlyInsideAreAdded)
{
    // The end stops count as 0 and 1 whatever they say; inner stops at exactly 0 or 1 add nothing.
    const auto g = makeRadialGradient ({}, 10.0f, { { 0.3, EditorColours::knobCap },
                                                    { 0.0, EditorColours::coral },
                                                    { 1.0, EditorColours::rose },
                                                    { 0.6, EditorColours::knobCapEdge } });

    // The first listed stop (knobCap at 0.3) and the last (knobCapEdge at 0.6) take the ends, and
    // coral at 0.0 and rose at 1.0 are dropped, leaving 2 colours.
    ASSERT_EQ (g.getNumColours(), 2);
    EXPECT_EQ (g.getColour (0), EditorColours::knobCap);
    EXPECT_EQ (g.getColour (1), EditorColours::knobCapEdge);
}
