#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A circular buffer of samples read at fractional delays. The length is a power of
// two, so every wrap is one AND with the mask rather than a modulo or a branch.
struct DelayLine
{
    std::vector<float> buffer;
    int mask = 0;
    int writePos = 0; // the slot the next push writes

    // Sizes the line for delays up to maxDelaySamples plus the span of a cubic read,
    // and clears it. The only operation that allocates.
    void prepare (int maxDelaySamples)
    {
        int length = 1;
        while (length < maxDelaySamples + 4)
            length *= 2;

        buffer.assign ((std::size_t) length, 0.0f);
        mask = length - 1;
        writePos = 0;
    }

    void push (float x) noexcept
    {
        buffer[(std::size_t) writePos] = x;
        writePos = (writePos + 1) & mask;
    }

    // The sample at integer delay k behind writePos. The subtraction wraps like two's
    // complement and the mask maps every integer, negative ones included, into the buffer.
    float sampleAt (uint32_t k) const noexcept
    {
        return buffer[(std::size_t) (((uint32_t) writePos - k) & (uint32_t) mask)];
    }

    // Four-point cubic interpolation; exact only while 2 <= trunc (delay) <= length - 2.
    float readCubic (float delay) const noexcept
    {
        const int n = (int) delay;
        const float t = delay - (float) n;
        const uint32_t k = (uint32_t) n;

        const float p0 = sampleAt (k - 1u);
        const float p1 = sampleAt (k);
        const float p2 = sampleAt (k + 1u);
        const float p3 = sampleAt (k + 2u);

        const float c1 = (p2 - p0) * 0.5f;
        const float c2 = ((p0 - 2.5f * p1) + 2.0f * p2) - 0.5f * p3;
        const float c3 = (p1 - p2) * 1.5f + (p3 - p0) * 0.5f;

        return ((c3 * t + c2) * t + c1) * t + p1;
    }

    float readLinear (float delay) const noexcept
    {
        const int n = (int) delay;
        const float t = delay - (float) n;
        const uint32_t k = (uint32_t) n;

        const float s0 = sampleAt (k);
        return (sampleAt (k + 1u) - s0) * t + s0;
    }
};
