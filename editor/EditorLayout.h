#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor draws on a fixed design canvas and scales it uniformly to the window's width.
// Every coordinate below is in design units of that canvas.
constexpr float designWidth = 600.0f;
constexpr float designHeight = 400.0f;           // advanced panel hidden
constexpr float designHeightAdvanced = 520.0f;   // advanced panel shown (it occupies y 400 to 520)

// Pixels per design unit for a component of the given width; one factor for both axes,
// since the window keeps a fixed aspect ratio.
inline float canvasScale (int componentWidth) noexcept
{
    return (float) componentWidth / designWidth;
}

// Rectangles used both to draw an element and to find it under the mouse.
inline const juce::Rectangle<float> safeSwitchBounds     { 446.0f,   8.0f,  42.0f, 16.0f };
inline const juce::Rectangle<float> openingLabelBounds   { 100.0f, 379.0f, 188.0f, 18.0f };
inline const juce::Rectangle<float> mixLabelBounds       { 308.0f, 379.0f, 110.0f, 18.0f };
inline const juce::Rectangle<float> versionLabelBounds   {  10.0f,   8.0f,  70.0f, 16.0f };
inline const juce::Rectangle<float> advancedSwitchBounds { 500.0f,   8.0f,  90.0f, 16.0f };
inline const juce::Rectangle<float> linkBounds           { 210.0f, 236.0f, 180.0f, 16.0f };

// Rectangles that only painting uses.
inline const juce::Rectangle<float> advancedPanelBounds  {   0.0f, 400.0f, 600.0f, 120.0f };
inline const juce::Rectangle<float> aboutPanelBounds     { 160.0f, 120.0f, 280.0f, 160.0f };

// Hit rectangle of column 0 to 5 of the advanced panel; the six tile x 0 to 600.
inline juce::Rectangle<float> advancedCellBounds (int column) noexcept
{
    return { (float) column * 100.0f, 406.0f, 100.0f, 84.0f };
}

// The interactive regions of the canvas.
enum class HitRegion
{
    none = 0,
    vortex = 1,          // the vortex circle, or the knob circle in safe mode
    openingLabel = 2,
    mixLabel = 3,
    versionLabel = 4,
    safeSwitch = 5,
    advancedSwitch = 6,
    advancedColumn = 7
};

// A region plus the column it concerns: 0 to 5 for advancedColumn, -1 for every other region.
struct RegionHit
{
    HitRegion region = HitRegion::none;
    int index = -1;

    bool operator== (const RegionHit& other) const noexcept { return region == other.region && index == other.index; }
    bool operator!= (const RegionHit& other) const noexcept { return ! operator== (other); }
};
