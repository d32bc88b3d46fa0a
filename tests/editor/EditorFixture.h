#pragma once

#include <gtest/gtest.h>

#include "editor/QuillmereEditor.h"
#include "processor/QuillmereProcessor.h"

#include <memory>

// A processor with no settings file behind it, and its editor, built on the message thread.
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    void openEditor();
    QuillmereEditor& ed() { return *editor; }

    juce::RangedAudioParameter& param (const juce::String& id);
    void setParam (const juce::String& id, float value);   // value in the parameter's own units
    float paramValue (const juce::String& id);             // in the parameter's own units

    // A mouse event at a position in design units, converted with the editor's current scale.
    juce::MouseEvent at (float designX, float designY, int clicks = 1, bool shift = false);
    juce::MouseEvent atPixel (juce::Point<float> pixel, int clicks = 1, bool shift = false);

    // Press and release at one place.
    void click (float designX, float designY);

    // The editor's own drawing (without the framework's resize corner) at its current size.
    juce::Image paintEditor() { return paintOf (*editor); }
    static juce::Image paintOf (QuillmereEditor&);

    // Opens another editor on a processor and hands it over.
    static std::unique_ptr<QuillmereEditor> editorFor (QuillmereProcessor&);

    // The pixel covering the design position (x, y) .. (x + 1/s, y + 1/s).
    juce::Colour pixelAt (const juce::Image& image, float designX, float designY);

    std::unique_ptr<QuillmereProcessor> processor;
    std::unique_ptr<QuillmereEditor> editor;
    int linkOpenings = 0;
    juce::String lastLink; // the address the editor asked to open
};

// Counts gesture begins and ends and value changes of one parameter.
class GestureCounter : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    int begins = 0, ends = 0, changes = 0;

private:
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
};

// `over` composited onto the opaque `under`, as 8-bit channels.
juce::Colour composite (juce::Colour under, juce::Colour over);

// The rectangle (x, y, w, h) in design units of an image painted at the given scale.
juce::Image designArea (const juce::Image&, juce::Rectangle<float> area, float scale);

// The two readouts along the lower edge, the only place Opening and Mix show as numbers.
inline juce::Image readoutBand (const juce::Image& image, float scale)
{
    return designArea (image, { 100.0f, 379.0f, 318.0f, 18.0f }, scale);
}

bool sameImage (const juce::Image& a, const juce::Image& b);

// Runs every message already queued on the message thread (timer ticks, deferred callbacks).
void dispatchPendingMessages();

// True when every channel of a and b differs by at most tolerance; prints both otherwise.
::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int tolerance = 2);
