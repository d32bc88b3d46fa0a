#pragma once

#include "DelayLine.h"

// One all-pass stage around a fractionally delayed line. The two one-pole lowpass
// states let the stage give low frequencies a larger gain (gain + boost) than the rest.
struct AllpassLine
{
    DelayLine line;
    float readLowpass = 0.0f;
    float writeLowpass = 0.0f;

    float process (float input, float gain, float boost, float delay, float lowpassCoeff) noexcept
    {
        // Both reads come before the push: the stage delays by exactly `delay` samples.
        const float lin = line.readLinear (delay);
        const float cub = line.readCubic (delay);
        const float r = cub * 0.45f + lin * 0.55f;

        readLowpass = (r - readLowpass) * lowpassCoeff + readLowpass;
        const float w = (r * gain + input) + readLowpass * boost;
        line.push (w);
        writeLowpass = (w - writeLowpass) * lowpassCoeff + writeLowpass;

        return (r - w * gain) - writeLowpass * boost;
    }
};
