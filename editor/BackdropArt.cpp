#include "QuillmereEditor.h"

// The still picture behind the vortex. paint draws it 32 units higher than the
// coordinates below; it depends on nothing but the canvas scale.
void QuillmereEditor::drawBackdropArt (juce::Graphics& g) const
{
    // Lobes: each ellipse would overlap the other, so each is clipped to its own
    // side of x = 300 and the two meet on a straight vertical edge.
    struct Lobe
    {
        juce::Rectangle<int> clip;
        juce::Point<float> gradientCentre;
        juce::Rectangle<float> ellipse;
    };

    const Lobe lobes[] = {
        { { 0, 0, 300, 400 },   { 0.38f * 336.0f + 40.0f, 196.0f },  { 40.0f, 98.0f, 336.0f, 280.0f } },
        { { 300, 0, 300, 400 }, { 0.62f * 336.0f + 224.0f, 196.0f }, { 224.0f, 98.0f, 336.0f, 280.0f } }
    };

    for (const auto& lobe : lobes)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (lobe.clip);
        g.setGradientFill (makeRadialGradient (lobe.gradientCentre, 231.0f,
                                               { { 0.0, EditorColours::starTint },
                                                 { 0.55, EditorColours::accent },
                                                 { 1.0, EditorColours::coral } }));
        g.fillEllipse (lobe.ellipse);
    }

    // Highlights, each turned about its own centre: the left one counter-clockwise.
    g.setColour (juce::Colours::white.withAlpha (0.18f));

    const struct { float pivot, degrees; } highlights[] = { { 160.0f, -20.0f }, { 440.0f, 20.0f } };

    for (const auto [pivot, degrees] : highlights)
    {
        juce::Path highlight;
        highlight.addEllipse (pivot - 55.0f, 155.0f, 110.0f, 60.0f);
        g.fillPath (highlight, juce::AffineTransform::rotation (degrees * 0.017453292f, pivot, 185.0f));
    }

    // Centre seam in two pieces; the gap between them lies behind the vortex.
    g.setColour (EditorColours::accentDeep);
    const juce::PathStrokeType seamStroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path upperSeam;
    upperSeam.startNewSubPath (300.0f, 126.0f);
    upperSeam.cubicTo (298.0f, 152.0f, 302.0f, 180.0f, 300.0f, 205.0f);
    g.strokePath (upperSeam, seamStroke);

    juce::Path lowerSeam;
    lowerSeam.startNewSubPath (300.0f, 262.0f);
    lowerSeam.cubicTo (302.0f, 290.0f, 298.0f, 322.0f, 300.0f, 350.0f);
    g.strokePath (lowerSeam, seamStroke);

    // Two shallow curves near the lower edge, mirror images of each other.
    juce::Path curves;
    curves.startNewSubPath (110.0f, 340.0f);
    curves.quadraticTo (200.0f, 372.0f, 285.0f, 352.0f);
    curves.startNewSubPath (490.0f, 340.0f);
    curves.quadraticTo (400.0f, 372.0f, 315.0f, 352.0f);

    g.setColour (EditorColours::rose.withAlpha (0.6f));
    g.strokePath (curves, juce::PathStrokeType (2.5f));
}
