/*
 * Finds the region under a mouse position. It undoes the canvas scale, then tests the design-unit
 * shapes in a fixed order, and the first match wins. The result feeds the hover, cursor, drag and
 * double-click handling.
 */
#include "QuillmereEditor.h"
#include "KnobGeometry.h"
#include "VortexGeometry.h"

#include "processor/QuillmereProcessor.h"

#include <cmath>

RegionHit QuillmereEditor::hitTestRegion (juce::Point<float> position) const
{
    const auto s = canvasScale (getWidth());
    // Undoes the canvas scale. At width 900, s = 1.5, so pixel (450, 300) becomes design point
    // (300, 200).
    const juce::Point<float> p { position.x / s, position.y / s };

    // The circle comes first: in safe mode it is the knob's track, otherwise the vortex glow,
    // which grows with Opening.
    const bool safe = pluginProcessor.safeMode;
    const auto cx = safe ? KnobGeometry::centreX : VortexGeometry::centreX;
    const auto cy = safe ? KnobGeometry::centreY : VortexGeometry::centreY;
    // The safe-mode radius is fixed, while the vortex radius follows openingNorm, so the hit
    // circle matches what is drawn.
    const auto radius = safe ? KnobGeometry::hitRadius : VortexGeometry::glowRadius (openingNorm);

    if (std::hypot (p.x - cx, p.y - cy) <= radius)
        return { HitRegion::vortex, -1 };

    if (safeSwitchBounds.contains (p))      return { HitRegion::safeSwitch, -1 };
    if (openingLabelBounds.contains (p))    return { HitRegion::openingLabel, -1 };
    if (mixLabelBounds.contains (p))        return { HitRegion::mixLabel, -1 };
    if (versionLabelBounds.contains (p))    return { HitRegion::versionLabel, -1 };
    if (advancedSwitchBounds.contains (p))  return { HitRegion::advancedSwitch, -1 };

    // The columns are tested only while the panel is shown, and only after every other region.
    if (pluginProcessor.advancedVisible)
        for (int column = 0; column < (int) advancedParamTable.size(); ++column)
            if (advancedCellBounds (column).contains (p))
                return { HitRegion::advancedColumn, column };

    // The default is none with index -1.
    return {};
}
