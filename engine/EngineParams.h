#pragma once

#include <iterator>

// The engine's parameter record. Its initial values are the engine's own until it is
// given a record. makeEngineParams fills it once per block from the six advanced values
// and the mix, with every exposed value clamped to its range and fixed values for the
// fields the plug-in does not expose.
struct EngineParams
{
    float mix = 0.5f;              // fraction of wet signal
    float preDelayMs = 0.0f;
    float size = 0.91f;            // 0..1
    float diffusion = 0.91f;       // 0..1
    float feedback = 0.0f;         // 0..1; 0.995 or more means infinite
    float modDepthMs = 0.6f;
    float modRate = 0.15f;         // 0..1, LFO base rate 0.1 x 50^modRate Hz
    float spread = 1.0f;           // 0..1
    float lowShelfGainDb = 0.0f;
    float highShelfGainDb = 0.0f;
    float shelfSlope = 0.0f;
    bool freeze = false;
    bool muteInput = false;
    float rotationShare = 0.0f;
    float tankDelayMs = 0.0f;
    float clipCeiling = 1.0f;
    float lowDiffusionBoost = 1.0f;

    // Every float field, for what treats them all alike.
    static constexpr float EngineParams::* floatFields[] = {
        &EngineParams::mix, &EngineParams::preDelayMs, &EngineParams::size, &EngineParams::diffusion,
        &EngineParams::feedback, &EngineParams::modDepthMs, &EngineParams::modRate, &EngineParams::spread,
        &EngineParams::lowShelfGainDb, &EngineParams::highShelfGainDb, &EngineParams::shelfSlope,
        &EngineParams::rotationShare, &EngineParams::tankDelayMs, &EngineParams::clipCeiling,
        &EngineParams::lowDiffusionBoost
    };
};

// The six advanced values in engine scale: size 0..1, diffusion 0..0.85, spread 0..1,
// feedback 0..0.99, modDepth 0..5 ms, modRate 0..1.
struct AdvancedSettings
{
    float size = 0.0f;
    float diffusion = 0.0f;
    float spread = 0.0f;
    float feedback = 0.0f;
    float modDepth = 0.0f;
    float modRate = 0.0f;

    // The fields' names in the order above, which every index below follows; the plug-in's
    // table of advanced parameters is checked against them when it compiles.
    static constexpr const char* fieldNames[] = { "size", "diffusion", "spread", "feedback", "modDepth", "modRate" };

    // Field `index` (0..5, in the order above) in the units of the matching advanced
    // parameter: percent, or milliseconds for modDepth.
    float getParameterValue (int index) const noexcept;

    // Sets field `index` from a value in the units of the matching advanced parameter.
    void setFromParameterValue (int index, float value) noexcept;
};

static_assert (sizeof (AdvancedSettings) == std::size (AdvancedSettings::fieldNames) * sizeof (float),
               "a name for every field");

// The Opening curve: Opening as a fraction (percent x 0.01) to the six advanced values.
AdvancedSettings openingToAdvanced (float opening) noexcept;

// Combines the six advanced values and the mix (a fraction) into a clamped record.
EngineParams makeEngineParams (const AdvancedSettings& settings, float mix) noexcept;
