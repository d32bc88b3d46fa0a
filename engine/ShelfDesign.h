#pragma once

#include <cmath>

// Coefficients of the engine's shelving filters, normalised to a0 = 1, and the peak gain
// of a pair of them. The Biquads run them; this only designs.
struct ShelfCoefficients
{
    float b0, b1, b2, a1, a2;
};

// The largest gain of the two filters in series at 64 log-spaced points from 20 Hz to
// 20 kHz, stopping at the first that is not below 0.49 x sampleRate; never below 1.
float peakGainOfPair (const ShelfCoefficients& first, const ShelfCoefficients& second, float sampleRate) noexcept;

// A low shelf at 350 Hz and a high shelf at 2000 Hz, from the audio EQ cookbook formulas
// with alpha = sin (w0) / 2q. A gain of 0 dB gives b0 = 1, b1 = a1 and b2 = a2 exactly.
// Inline, so that they compile into their caller: where an infinite gain makes NaN
// coefficients, those keep the sign that the engine has always given them.
inline ShelfCoefficients designLowShelf (float gainDb, float q, float sr) noexcept
{
    const float a = std::pow (10.0f, gainDb / 40.0f);
    const float w0 = 2199.115f / sr; // 2 pi x 350 Hz
    const float cs = std::cos (w0);
    const float sn = std::sin (w0);
    const float alpha = sn / (q + q);
    const float beta = alpha * (2.0f * std::sqrt (a));

    const float a0 = (a + 1.0f) + (a - 1.0f) * cs + beta;
    return { (a * ((a + 1.0f) - (a - 1.0f) * cs + beta)) / a0,
             (2.0f * a * ((a - 1.0f) - (a + 1.0f) * cs)) / a0,
             (a * ((a + 1.0f) - (a - 1.0f) * cs - beta)) / a0,
             (-2.0f * ((a - 1.0f) + (a + 1.0f) * cs)) / a0,
             ((a + 1.0f) + (a - 1.0f) * cs - beta) / a0 };
}

inline ShelfCoefficients designHighShelf (float gainDb, float q, float sr) noexcept
{
    const float a = std::pow (10.0f, gainDb / 40.0f);
    const float w0 = 12566.371f / sr; // 2 pi x 2000 Hz
    const float cs = std::cos (w0);
    const float sn = std::sin (w0);
    const float alpha = sn / (q + q);
    const float beta = alpha * (2.0f * std::sqrt (a));

    const float a0 = (a + 1.0f) - (a - 1.0f) * cs + beta;
    return { (a * ((a + 1.0f) + (a - 1.0f) * cs + beta)) / a0,
             (-2.0f * a * ((a - 1.0f) + (a + 1.0f) * cs)) / a0,
             (a * ((a + 1.0f) + (a - 1.0f) * cs - beta)) / a0,
             (2.0f * ((a - 1.0f) - (a + 1.0f) * cs)) / a0,
             ((a + 1.0f) - (a - 1.0f) * cs - beta) / a0 };
}
