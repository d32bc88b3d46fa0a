#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "EditorColours.h"
#include "EditorLayout.h"
#include "JuceCompat.h"
#include "RadialGradient.h"
#include "processor/Parameters.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QuillmereProcessor;

// The plug-in's editor: draws everything itself on a design canvas scaled to the window's
// width, binds the eight parameters through attachments and animates the vortex's stars.
class QuillmereEditor : public juce::AudioProcessorEditor,
                        private juce::Timer
{
public:
    explicit QuillmereEditor (QuillmereProcessor&);
    ~QuillmereEditor() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    void paint (juce::Graphics&) override;

    // Repaints the twinkling stars, or everything once after safe mode changed behind our back.
    void timerCallback() override;

    // Shows or hides the advanced panel: keeps the width, applies the other panel state's size rules.
    void setAdvancedVisible (bool shouldShow);

    // The region under a position given in component pixels.
    RegionHit hitTestRegion (juce::Point<float> position) const;

    // One star of the vortex's star field.
    struct Star
    {
        float x;
        float y;
        float radius;
        float phase;        // seconds: offset of the star's twinkle
        juce::Colour colour;
    };

    // The fixed star field: the same 45 stars for every editor.
    static std::vector<Star> generateStars();

private:
    void onOpeningChanged (float value);
    void onMixChanged (float value);
    void onAdvancedChanged (int column, float value);

    bool isHot (HitRegion region) const;

    // Sets the resize limits and aspect ratio of the current panel state; returns its design height.
    int applySizeRules();

    // What a region does: the parameter a press drags, with the norm the drag moves and the
    // vertical travel (in design units) over the whole range, the value a double-click
    // restores, and the cursor. The switches and the version text drag nothing.
    struct RegionRole
    {
        juce::MouseCursor::StandardCursorType cursor = juce::MouseCursor::NormalCursor;
        juce::ParameterAttachment* attachment = nullptr;
        juce::RangedAudioParameter* parameter = nullptr;
        float* dragNorm = nullptr;
        float travel = 0.0f;
        float resetValue = 0.0f;   // in the parameter's own units
    };

    RegionRole roleOf (RegionHit hit);

    void drawSafeKnob (juce::Graphics&) const;
    void drawBackdropArt (juce::Graphics&) const;
    void drawVortex (juce::Graphics&) const;
    void drawHeader (juce::Graphics&) const;
    void drawSafeToggle (juce::Graphics&) const;
    void drawAdvancedPanel (juce::Graphics&) const;
    void drawAboutOverlay (juce::Graphics&) const;

    QuillmereProcessor& pluginProcessor;
    juce::ParameterAttachment openingAttachment;
    juce::ParameterAttachment mixAttachment;
    std::array<std::unique_ptr<juce::ParameterAttachment>, 6> advancedAttachments;
    std::array<float, 6> advancedValues {};
    float openingNorm = ParamDefaults::open / 100.0f;
    float mixNorm = ParamDefaults::mix / 100.0f;
    RegionHit dragTarget;
    RegionHit hoverTarget;
    float lastDragY = 0.0f;
    float advancedDragNorm = 0.0f;
    bool aboutVisible = false;
    bool linkHovered = false;
    bool lastPaintedSafeMode = false;
    std::vector<Star> stars;
    double startTimeMs = 0.0;

public:
    // Opens the maker's profile page. Replaceable so that tests and embedding code can watch
    // the link without a browser opening.
    std::function<void (const juce::URL&)> openProfilePage = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereEditor)
};
