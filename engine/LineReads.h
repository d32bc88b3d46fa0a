#pragma once

#include "CompilerHints.h"
#include "Float4.h"

#include <cstdint>

// DelayLine's interpolated reads, four at a time in vector registers, straight from a
// line's buffer (a power of two long, `mask` one less). Each lane goes through the
// operations of DelayLine::readCubic and readLinear in their order, so every read is the
// scalar one to the bit.
namespace LineReads
{
    // The slot of the oldest of the four points s(n + 2) .. s(n - 1) that a read at integer
    // part n takes, with the line standing at `position` (the slot that DelayLine's writePos
    // names): for one read, or lane by lane for four.
    template <typename Unsigned>
    QUILLMERE_FORCED_INLINE Unsigned oldestPoint (Unsigned position, Unsigned n, Unsigned mask) noexcept
    {
        return (position - n - 2u) & mask;
    }

    // Slots i to i + 3 of a line, oldest first: one load unless they straddle the end.
    QUILLMERE_FORCED_INLINE Float4 fourPoints (const float* buffer, uint32_t mask, uint32_t i) noexcept
    {
        if (QUILLMERE_LIKELY (i + 3u <= mask))
            return load<Float4> (buffer + i);

        return Float4 { buffer[i], buffer[(i + 1u) & mask], buffer[(i + 2u) & mask], buffer[(i + 3u) & mask] };
    }

    // The lines are far longer than the caches are large, and with some fifty of them read
    // and written at once the processor's own stream detection loses track, so the block
    // loop asks for the slots that each read and write reaches a few chunks from now: two
    // cache lines of floats ahead.
    constexpr uint32_t prefetchDistance = 32;

    QUILLMERE_FORCED_INLINE void prefetchForReading (const float* buffer, uint32_t mask, uint32_t i) noexcept
    {
        __builtin_prefetch (buffer + ((i + prefetchDistance) & mask), 0);
    }

    QUILLMERE_FORCED_INLINE void prefetchForWriting (const float* buffer, uint32_t mask, uint32_t i) noexcept
    {
        __builtin_prefetch (buffer + ((i + prefetchDistance) & mask), 1);
    }

    // The points s(n + 2) .. s(n - 1) that a read at integer part n uses, one vector per point.
    struct Points
    {
        Float4 p3, p2, p1, p0;
    };

    // The points of four consecutive samples' reads, one sample to a lane: the line stands
    // at `position` for the first sample (the slot that DelayLine's writePos names), one
    // slot further for each next one, and n holds each sample's integer part.
    QUILLMERE_FORCED_INLINE Points ofConsecutiveSamples (const float* buffer, uint32_t mask, uint32_t position,
                                                        Int4 n) noexcept
    {
        const uint32_t oldest = oldestPoint (position, (uint32_t) n[0], mask);
        prefetchForReading (buffer, mask, oldest);

        // A delay moves by far less than a sample over four samples, so the four windows of
        // four points are nearly always one run of seven slots, each window one slot on.
        if (QUILLMERE_LIKELY (sameInAllLanes (n) && oldest + 6u <= mask))
            return { load<Float4> (buffer + oldest), load<Float4> (buffer + oldest + 1),
                     load<Float4> (buffer + oldest + 2), load<Float4> (buffer + oldest + 3) };

        Float4 windows[4];
        for (int q = 0; q < 4; ++q)
            windows[q] = fourPoints (buffer, mask, oldestPoint (position + (uint32_t) q, (uint32_t) n[q], mask));

        transpose4 (windows[0], windows[1], windows[2], windows[3]);
        return { windows[0], windows[1], windows[2], windows[3] };
    }

    // DelayLine::readCubic from the points, at fraction t.
    template <typename Vector>
    QUILLMERE_FORCED_INLINE Vector cubic (Vector p3, Vector p2, Vector p1, Vector p0, Vector t) noexcept
    {
        const Vector c1 = (p2 - p0) * 0.5f;
        const Vector c2 = ((p0 - 2.5f * p1) + 2.0f * p2) - 0.5f * p3;
        const Vector c3 = (p1 - p2) * 1.5f + (p3 - p0) * 0.5f;
        return ((c3 * t + c2) * t + c1) * t + p1;
    }

    // DelayLine::readLinear from the same points.
    template <typename Vector>
    QUILLMERE_FORCED_INLINE Vector linear (Vector p2, Vector p1, Vector t) noexcept
    {
        return (p2 - p1) * t + p1;
    }

    // DelayLine::readCubic of four consecutive samples at the given delays, with the line
    // standing at `position` for the first of them.
    QUILLMERE_FORCED_INLINE Float4 cubicOfConsecutiveSamples (const float* buffer, uint32_t mask, uint32_t position,
                                                              Float4 delays) noexcept
    {
        const Int4 n = truncated (delays);
        const Float4 t = delays - toFloat (n);
        const Points p = ofConsecutiveSamples (buffer, mask, position, n);
        return cubic (p.p3, p.p2, p.p1, p.p0, t);
    }
}
