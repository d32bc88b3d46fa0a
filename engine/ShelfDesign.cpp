/*
 * Multiplies the two filters' magnitudes at each point of a log-spaced grid and keeps the largest
 * product, floored at 1.
 */
#include "ShelfDesign.h"

#include <cmath>

namespace
{
    float magnitudeAt (const ShelfCoefficients& c, float cw, float sw, float c2w, float s2w) noexcept
    {
        // |H| at e^-jw; the imaginary parts omit their minus sign, which squaring cancels.
        const float numRe = c.b0 + c.b1 * cw + c.b2 * c2w;
        const float numIm = c.b1 * sw + c.b2 * s2w;
        const float denRe = 1.0f + c.a1 * cw + c.a2 * c2w;
        const float denIm = c.a1 * sw + c.a2 * s2w;
        return std::sqrt ((numRe * numRe + numIm * numIm) / (denRe * denRe + denIm * denIm));
    }
}

float peakGainOfPair (const ShelfCoefficients& first, const ShelfCoefficients& second, float sr) noexcept
{
    float peak = 1.0f;

    for (int i = 0; i < 64; ++i)
    {
        // i = 0 gives 20 Hz and i = 63 gives 20 kHz; at 48 kHz the limit of 23.52 kHz admits all
        // 64 points.
        const float f = std::pow (1000.0f, (float) i / 63.0f) * 20.0f;
        if (f >= 0.49f * sr)
            break;

        const float w = f * 6.2831855f / sr;
        const float w2 = w + w;
        const float cw = std::cos (w), sw = std::sin (w);
        const float c2w = std::cos (w2), s2w = std::sin (w2);

        const float gain = magnitudeAt (first, cw, sw, c2w, s2w) * magnitudeAt (second, cw, sw, c2w, s2w);
        if (gain > peak)
            peak = gain;
    }

    return peak;
}
