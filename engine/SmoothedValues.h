#pragma once

// The engine's twelve smoothed control values. Each has one name, used for its smoother,
// for its value in a sample's controls and for its time constant here.
namespace Smoothed
{
    enum Value : int
    {
        sizeScale, dryBlend, spread, mix, preDelaySamples, allpassGain, tankFeedback, rotationShare,
        tankDelaySamples, filterBlend, inputGain, modDepthMs,
        count
    };

    // Time constants in seconds, in the order above.
    constexpr float seconds[count] = {
        0.3f,            // sizeScale
        0.05f,           // dryBlend
        0.3f,            // spread
        0.05f,           // mix
        0.2f,            // preDelaySamples
        0.05f,           // allpassGain
        0.05f,           // tankFeedback
        0.05f,           // rotationShare
        0.3f,            // tankDelaySamples
        0.05f,           // filterBlend
        20.0f * 0.001f,  // inputGain: 20 ms as the single-precision product, one step above the float nearest 0.02
        0.05f,           // modDepthMs
    };
}
