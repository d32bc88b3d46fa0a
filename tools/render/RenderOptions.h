#pragma once

#include "engine/EngineParams.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

// The command line of quillmere-render.
struct RenderOptions
{
    juce::File input;
    juce::File output;
    float openingPercent = 35.0f;
    float mixPercent = 50.0f;
    std::array<std::optional<float>, 6> advanced; // parameter units, in the engine's field order
    int blockSize = 512;
    double tailSeconds = 0.0;
    bool showHelp = false;
    bool engineOnly = false;    // the bare engine instead of the plug-in module
    juce::File module;          // the VST3 bundle to load; empty for the one built with the tool

    // The six values the engine runs with: the Opening curve, unless advanced values
    // are given; then all six come from the parameter values, as a processor reads them,
    // with the curve's value in parameter units for each one not given.
    AdvancedSettings engineSettings() const;

    // Fills `options` from the arguments; on a mistake returns a message saying what is wrong.
    static juce::Result parse (const juce::StringArray& args, RenderOptions& options);

    static juce::String usage();
};
