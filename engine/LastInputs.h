#pragma once

#include "FloatBits.h"

#include <cstddef>
#include <cstdint>

// The bit patterns of the N inputs that a costly value was last derived from, so that a
// caller can skip the derivation when it is given the same inputs again. Bits rather than
// ==: equal bits always derive equal results, a NaN input matches itself instead of
// forcing the work at every call, and -0 is not taken for 0.
template <std::size_t N>
class LastInputs
{
public:
    // True when there were no inputs yet or these differ from the last ones in any bit;
    // they become the last ones either way.
    bool changeTo (const float (&inputs)[N]) noexcept
    {
        bool same = known;
        for (std::size_t k = 0; k < N; ++k)
        {
            same = same && bitsOf (inputs[k]) == last[k];
            last[k] = bitsOf (inputs[k]);
        }

        known = true;
        return ! same;
    }

private:
    uint32_t last[N] = {};
    bool known = false;
};
