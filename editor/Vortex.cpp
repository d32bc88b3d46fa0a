#include "QuillmereEditor.h"
#include "VortexGeometry.h"

#include <cmath>
#include <cstdint>

std::vector<QuillmereEditor::Star> QuillmereEditor::generateStars()
{
    // A fixed seed, so every editor shows the same sky.
    int64_t state = 7;

    // Park-Miller minimal standard step; the product stays below 2^46. The float
    // result lies in (0, 1]: large states round up to 2^31 and give exactly 1.
    auto nextRandom = [&state]
    {
        state = (state * 16807) % 2147483647;
        return (float) state * 4.656613e-10f;
    };

    std::vector<Star> field;
    field.reserve (45);

    for (int i = 0; i < 45; ++i)
    {
        const auto u1 = nextRandom();
        const auto u2 = nextRandom();
        const auto u3 = nextRandom();
        const auto u4 = nextRandom();
        const auto u5 = nextRandom();
        const auto u6 = nextRandom();

        // The square root spreads the stars evenly over the disc's area.
        const auto distance = std::sqrt (u1) * 53.0f;
        const auto angle = u2 * 6.2831855f;
        const auto radius = (u4 * u3) * 1.6f + 0.4f;
        const auto colour = u5 < 0.2f ? EditorColours::starTint : juce::Colours::white;
        const auto phase = u6 * 2.4f;

        field.push_back ({ VortexGeometry::centreX + std::cos (angle) * distance,
                           VortexGeometry::centreY + std::sin (angle) * distance,
                           radius, phase, colour });
    }

    return field;
}

void QuillmereEditor::drawVortex (juce::Graphics& g) const
{
    using namespace VortexGeometry;

    const auto n = openingNorm;
    const juce::Point<float> centre (centreX, centreY);

    // Glow and arms lie under the opaque disc's middle, so they leave it out of their clip.
    g.saveState();
    for (auto hidden : hiddenUnderDisc (n))
        g.excludeClipRegion (hidden);

    // Glow: its circle is also the vortex's hit region.
    const auto glow = glowRadius (n);
    g.setGradientFill (makeRadialGradient (centre, glow, { { 0.0, EditorColours::glowCore },
                                                           { 0.7, EditorColours::coral },
                                                           { 1.0, EditorColours::glowFade } }));
    g.fillEllipse (centreX - glow, centreY - glow, 2.0f * glow, 2.0f * glow);

    // Spiral arms, all in one path so they are stroked in a single pass.
    juce::Path arms;

    for (int j = 0; j < numArms; ++j)
    {
        const auto arm = armCurve (n, j);
        arms.startNewSubPath (arm.start);
        arms.quadraticTo (arm.control, arm.end);
    }

    g.setColour (EditorColours::wine.withAlpha (0.85f));
    g.strokePath (arms, juce::PathStrokeType (armStrokeWidth (n), juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));
    g.restoreState();

    // Dark disc.
    const auto disc = discRadius (n);
    g.setGradientFill (makeRadialGradient (centre, disc, { { 0.0, juce::Colours::black },
                                                           { 0.75, EditorColours::discShadow },
                                                           { 1.0, EditorColours::pointerColour } }));
    g.fillEllipse (centreX - disc, centreY - disc, 2.0f * disc, 2.0f * disc);

    // Stars, clipped to just inside the disc, so a low Opening shows only the innermost.
    const auto clip = starClipRadius (n);

    if (clip <= 0.0f)
        return;

    g.saveState();

    juce::Path clipCircle;
    clipCircle.addEllipse (centreX - clip, centreY - clip, 2.0f * clip, 2.0f * clip);
    g.reduceClipRegion (clipCircle);

    const auto t = (float) ((juce::Time::getMillisecondCounterHiRes() - startTimeMs) * 0.001);

    for (const auto& star : stars)
    {
        g.setColour (star.colour.withAlpha (twinkleAlpha (t, star.phase)));
        g.fillEllipse (star.x - star.radius, star.y - star.radius, 2.0f * star.radius, 2.0f * star.radius);
    }

    g.restoreState();
}
