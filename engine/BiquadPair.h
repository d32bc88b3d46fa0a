#pragma once

#include "Biquad.h"
#include "Float4.h"
#include "CompilerHints.h"

// Two Biquads run side by side in the low two lanes of vector registers, each with its
// own coefficients and state; each lane rounds as Biquad::process does. The upper lanes
// hold zeros and stay zero.
struct BiquadPair
{
    Float4 b0, b1, b2, a1, a2, z1, z2;

    BiquadPair (const Biquad& first, const Biquad& second) noexcept
        : b0 { first.b0, second.b0, 0.0f, 0.0f },
          b1 { first.b1, second.b1, 0.0f, 0.0f },
          b2 { first.b2, second.b2, 0.0f, 0.0f },
          a1 { first.a1, second.a1, 0.0f, 0.0f },
          a2 { first.a2, second.a2, 0.0f, 0.0f },
          z1 { first.z1, second.z1, 0.0f, 0.0f },
          z2 { first.z2, second.z2, 0.0f, 0.0f }
    {
    }

    // Hands the states back; the coefficients are the sections' own.
    void storeInto (Biquad& first, Biquad& second) const noexcept
    {
        first.z1 = z1[0];
        first.z2 = z2[0];
        second.z1 = z1[1];
        second.z2 = z2[1];
    }

    QUILLMERE_FORCED_INLINE Float4 process (Float4 x) noexcept
    {
        const Float4 y = b0 * x + z1;
        z1 = (b1 * x - a1 * y) + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};
