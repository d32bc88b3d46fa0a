#pragma once

#include <cmath>

// An exponential glide of one control value toward its target.
struct OnePoleSmoother
{
    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 0.0f; // share of the remaining distance kept per sample

    void step() noexcept            { current = (current - target) * coefficient + target; }
    void snapToTarget() noexcept    { current = target; }
};

// The per-sample coefficient for a time constant of tauSeconds: after tau the
// remaining distance to a fixed target has fallen to 1/e.
inline float smoothingCoefficient (float tauSeconds, float sampleRate) noexcept
{
    return std::exp (-1.0f / (sampleRate * tauSeconds));
}
