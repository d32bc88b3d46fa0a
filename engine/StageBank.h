#pragma once

#include "AllpassLine.h"
#include "CompilerHints.h"
#include "Float4.h"
#include "Float8.h"
#include "LineReads.h"
#include "StageLayout.h"

#include <cstdint>

// The engine's all-pass stages side by side, in the order of StageLayout, for the duration
// of a block.
//
// AllpassLine::process does a stage's whole work in one call. Only its write depends on
// the stage's input, though: the two reads, their blend and the read lowpass depend on
// nothing but the line's past. StageBank cuts the stage at that seam: the read side runs
// in vector registers ahead of the chain of stages, which really is serial and is left
// with the few operations that need its input. For a single sample the read side takes
// four stages at a time, one to a vector lane; for a chunk of samples, four samples of a
// stage at a time, and the write sides of two chains that run side by side share their
// vector operations.
//
// Every stage performs the operations of AllpassLine::process in the same order and with
// the same operands (vector lanes round exactly like scalar ones), so the samples are
// identical to the bit. The state is copied in from the AllpassLine objects at the start
// of a block and back at the end, so between blocks they remain the one true state.
struct StageBank
{
    static constexpr int stages = StageLayout::stages;

    // Copied in from the stages for the block.
    alignas (16) float* buffer[stages];
    alignas (16) uint32_t mask[stages];
    alignas (16) uint32_t writePos[stages];
    alignas (16) float readLowpass[stages];
    alignas (16) float writeLowpass[stages];

    // Per sample: the delay each stage reads at, set by the caller before prepareReads.
    alignas (16) float delay[stages];

    // Per sample, worked out by prepareReads: the slot that the stage writes, the blended
    // read and its two products.
    alignas (16) uint32_t writeSlot[stages];
    alignas (16) float read[stages];
    alignas (16) float readTimesGain[stages];
    alignas (16) float lowpassTimesBoost[stages];

    QUILLMERE_FORCED_INLINE void copyIn (int stage, AllpassLine& line) noexcept
    {
        buffer[stage] = line.line.buffer.data();
        mask[stage] = (uint32_t) line.line.mask;
        writePos[stage] = (uint32_t) line.line.writePos;
        readLowpass[stage] = line.readLowpass;
        writeLowpass[stage] = line.writeLowpass;
    }

    QUILLMERE_FORCED_INLINE void copyOut (int stage, AllpassLine& line) const noexcept
    {
        line.line.writePos = (int) writePos[stage];
        line.readLowpass = readLowpass[stage];
        line.writeLowpass = writeLowpass[stage];
    }

    // Stages are prepared in groups of four, one to a vector lane, so that a chain can
    // prepare the stages it has just written while it goes on.
    static constexpr int groupSize = 4;
    static_assert (StageLayout::modulatedStages % groupSize == 0 && stages % groupSize == 0);

    // The read side of the group of stages from firstStage on, at their delays: both
    // interpolated reads from the same four points, the blend, the read lowpass, and the
    // products that the write side adds to its input, for the four stages at once.
    QUILLMERE_FORCED_INLINE void prepareReads (int firstStage, float gain, float boost, float lowpassCoeff) noexcept
    {
        // Same truncation and fraction as DelayLine::readCubic and readLinear. The four
        // points are s(n + 2) .. s(n - 1), consecutive slots from the oldest on.
        const Float4 d = load<Float4> (delay + firstStage);
        const Int4 n = truncated (d);
        const Float4 t = d - toFloat (n);
        const UInt4 lineMask = load<UInt4> (mask + firstStage);
        const UInt4 slot = load<UInt4> (writePos + firstStage);
        const UInt4 oldest = LineReads::oldestPoint (slot, (UInt4) n, lineMask);

        // The write side writes where the line stands now. The write position moves on
        // here rather than there, so that this vector code never has to wait for the
        // scalar stores of the write side to reach the cache.
        store (writeSlot + firstStage, slot);
        store (writePos + firstStage, (slot + 1u) & lineMask);

        // Unless a stage's four slots straddle the end of its buffer they are consecutive
        // and come in one load, oldest first; the transpose then gives one vector per point.
        Float4 points[groupSize];
        for (int q = 0; q < groupSize; ++q)
            points[q] = LineReads::fourPoints (buffer[firstStage + q], mask[firstStage + q], oldest[q]);

        transpose4 (points[0], points[1], points[2], points[3]);
        const Float4 r = blendedRead (points[0], points[1], points[2], points[3], t);
        const Float4 previous = load<Float4> (readLowpass + firstStage);
        const Float4 lowpassed = (r - previous) * lowpassCoeff + previous;
        store (readLowpass + firstStage, lowpassed);
        store (read + firstStage, r);
        store (readTimesGain + firstStage, r * gain);
        store (lowpassTimesBoost + firstStage, lowpassed * boost);
    }

    // Chunks: four consecutive samples at once. A read at delay d reaches back to
    // trunc (d) - 1 samples, so while every delay is at least minimumChunkDelay none of a
    // stage's reads in a chunk reaches a slot that one of its writes in the chunk fills, and
    // the reads of all stages come first, leaving the serial chains with the write side.
    // Each sample's values go through the operations of prepareReads and process in their
    // order; only the grouping into vectors differs.
    static constexpr int chunkSize = 4;
    static constexpr float minimumChunkDelay = 5.0f;
    static_assert ((int) minimumChunkDelay - 1 >= chunkSize, "a chunk's reads must not reach its own writes");

    // Per chunk, worked out by prepareChunkReads, one vector per stage across the samples:
    // the blended reads and their two products.
    Float4 chunkRead[stages];
    Float4 chunkReadTimesGain[stages];
    Float4 chunkLowpassTimesBoost[stages];

    // The read side of the stages from firstStage to firstStage + numStages - 1, a multiple
    // of four, for the chunk: `delays` holds each stage's delays across the samples, `gain`
    // and `boost` the values of each sample. `wide` reads two stages at a time in
    // eight-float vectors, for the loop compiled for AVX2.
    template <bool wide>
    QUILLMERE_FORCED_INLINE void prepareChunkReads (int firstStage, int numStages, const Float4* delays, Float4 gain,
                                                    Float4 boost, float lowpassCoeff) noexcept
    {
        constexpr int maxGroups = StageLayout::modulatedStages / groupSize;
        const int groups = numStages / groupSize;

        for (int i = 0; i < numStages; i += 2)
        {
            const int stage = firstStage + i;
            LineReads::prefetchForWriting (buffer[stage], mask[stage], writePos[stage]);
            LineReads::prefetchForWriting (buffer[stage + 1], mask[stage + 1], writePos[stage + 1]);

            if constexpr (wide)
            {
                chunkReadsOfTwoStages (stage, delays[i], delays[i + 1]);
            }
            else
            {
                chunkRead[stage] = chunkReadOfStage (stage, delays[i]);
                chunkRead[stage + 1] = chunkReadOfStage (stage + 1, delays[i + 1]);
            }

            chunkReadTimesGain[stage] = chunkRead[stage] * gain;
            chunkReadTimesGain[stage + 1] = chunkRead[stage + 1] * gain;
        }

        // The read lowpass carries from sample to sample, so it runs sample by sample, four
        // stages to a vector, and all the groups side by side, as they do not depend on each other.
        Float4 bySample[maxGroups][chunkSize];
        Float4 lowpassed[maxGroups];
        for (int g = 0; g < groups; ++g)
        {
            for (int q = 0; q < groupSize; ++q)
                bySample[g][q] = chunkRead[firstStage + groupSize * g + q];

            transpose4 (bySample[g][0], bySample[g][1], bySample[g][2], bySample[g][3]);
            lowpassed[g] = load<Float4> (readLowpass + firstStage + groupSize * g);
        }

        for (int k = 0; k < chunkSize; ++k)
            for (int g = 0; g < groups; ++g)
            {
                lowpassed[g] = (bySample[g][k] - lowpassed[g]) * lowpassCoeff + lowpassed[g];
                bySample[g][k] = lowpassed[g] * boost[k];
            }

        for (int g = 0; g < groups; ++g)
        {
            store (readLowpass + firstStage + groupSize * g, lowpassed[g]);
            transpose4 (bySample[g][0], bySample[g][1], bySample[g][2], bySample[g][3]);

            for (int q = 0; q < groupSize; ++q)
                chunkLowpassTimesBoost[firstStage + groupSize * g + q] = bySample[g][q];
        }
    }

    // The write side of one stage for the chunk, after prepareChunkReads: replaces the
    // stage's inputs in `io` with its outputs. It works sample by sample, as process does,
    // so that the next stage can start on a sample as soon as this one has finished it.
    QUILLMERE_FORCED_INLINE void processChunk (int stage, float (&io)[chunkSize], const float* gain, const float* boost,
                                               float lowpassCoeff) noexcept
    {
        // Nothing is stored to memory until the four samples are done, so the reads and
        // products are taken straight from the chunk's vectors.
        const Float4 r = chunkRead[stage];
        const Float4 readTimesGainNow = chunkReadTimesGain[stage];
        const Float4 lowpassTimesBoostNow = chunkLowpassTimesBoost[stage];

        float w[chunkSize];
        float lowpassed = writeLowpass[stage];
        for (int q = 0; q < chunkSize; ++q)
        {
            w[q] = (readTimesGainNow[q] + io[q]) + lowpassTimesBoostNow[q];
            lowpassed = (w[q] - lowpassed) * lowpassCoeff + lowpassed;
            io[q] = (r[q] - w[q] * gain[q]) - lowpassed * boost[q];
        }

        finishChunk (stage, Float4 { w[0], w[1], w[2], w[3] }, lowpassed);
    }

    // One sample of two stages side by side: the first stage's value in vector lane 0, the
    // second's in lane 1. Lanes 2 and 3 carry values along that nothing reads.
    using StagePair = Float4;

    // processChunk for two stages whose chains run side by side (the two channel chains, the
    // two tank diffuser chains), with `io` holding both chains' values sample by sample. Each
    // stage goes through the operations of processChunk, in half the instructions.
    QUILLMERE_FORCED_INLINE void processChunkOfPair (int firstStage, int secondStage, StagePair (&io)[chunkSize],
                                                     const float* gain, const float* boost, float lowpassCoeff) noexcept
    {
        StagePair r[chunkSize], readTimesGainNow[chunkSize], lowpassTimesBoostNow[chunkSize];
        pairBySample (chunkRead[firstStage], chunkRead[secondStage], r);
        pairBySample (chunkReadTimesGain[firstStage], chunkReadTimesGain[secondStage], readTimesGainNow);
        pairBySample (chunkLowpassTimesBoost[firstStage], chunkLowpassTimesBoost[secondStage], lowpassTimesBoostNow);

        StagePair w[chunkSize];
        StagePair lowpassed { writeLowpass[firstStage], writeLowpass[secondStage], 0.0f, 0.0f };
        for (int q = 0; q < chunkSize; ++q)
        {
            w[q] = (readTimesGainNow[q] + io[q]) + lowpassTimesBoostNow[q];
            lowpassed = (w[q] - lowpassed) * lowpassCoeff + lowpassed;
            io[q] = (r[q] - w[q] * gain[q]) - lowpassed * boost[q];
        }

        // Back from samples to stages: {w0, w1, w2, w3} of each.
        const Float4 early = interleavedLow (w[0], w[1]);
        const Float4 late = interleavedLow (w[2], w[3]);
        finishChunk (firstStage, lowPairs (early, late), lowpassed[0]);
        finishChunk (secondStage, highPairs (early, late), lowpassed[1]);
    }

    // The write side of one stage, after prepareReads for this sample: the part of the
    // stage that needs its input. Returns the stage's output. Every prepareReads of a
    // stage is followed by exactly one process of it for the same sample.
    QUILLMERE_FORCED_INLINE float process (int stage, float input, float gain, float boost, float lowpassCoeff) noexcept
    {
        const float r = read[stage];
        const float previousWriteLowpass = writeLowpass[stage];

        const float w = (readTimesGain[stage] + input) + lowpassTimesBoost[stage];
        buffer[stage][writeSlot[stage]] = w;

        const float lowpassed = (w - previousWriteLowpass) * lowpassCoeff + previousWriteLowpass;
        writeLowpass[stage] = lowpassed;
        return (r - w * gain) - lowpassed * boost;
    }

private:
    // The end of a stage's chunk: its four writes w and its write lowpass.
    QUILLMERE_FORCED_INLINE void finishChunk (int stage, Float4 w, float lowpassed) noexcept
    {
        float* const b = buffer[stage];
        const uint32_t m = mask[stage];
        const uint32_t slot = writePos[stage];
        writeLowpass[stage] = lowpassed;
        writePos[stage] = (slot + (uint32_t) chunkSize) & m;

        if (QUILLMERE_LIKELY (slot + (uint32_t) (chunkSize - 1) <= m))
            store (b + slot, w);
        else
            for (int q = 0; q < chunkSize; ++q)
                b[(slot + (uint32_t) q) & m] = w[q];
    }

    // Two stages' values across the chunk's samples, a and b, as one pair per sample.
    QUILLMERE_FORCED_INLINE static void pairBySample (Float4 a, Float4 b, StagePair (&pairs)[chunkSize]) noexcept
    {
        const Float4 early = interleavedLow (a, b);  // a0 b0 a1 b1
        const Float4 late = interleavedHigh (a, b);  // a2 b2 a3 b3
        pairs[0] = early;
        pairs[1] = highPairs (early, early);
        pairs[2] = late;
        pairs[3] = highPairs (late, late);
    }

    // The blended reads of one stage for the chunk's samples, at the delays given across them.
    QUILLMERE_FORCED_INLINE Float4 chunkReadOfStage (int stage, Float4 delays) const noexcept
    {
        const Int4 n = truncated (delays);
        const Float4 t = delays - toFloat (n);
        const auto p = LineReads::ofConsecutiveSamples (buffer[stage], mask[stage], writePos[stage], n);
        return blendedRead (p.p3, p.p2, p.p1, p.p0, t);
    }

    // chunkReadOfStage for two stages at once, into chunkRead[stage] and chunkRead[stage + 1].
    QUILLMERE_FORCED_INLINE void chunkReadsOfTwoStages (int stage, Float4 delays, Float4 nextDelays) noexcept
    {
        const float* const b0 = buffer[stage];
        const float* const b1 = buffer[stage + 1];
        const uint32_t m0 = mask[stage];
        const uint32_t m1 = mask[stage + 1];

        const Float8 d = joined (delays, nextDelays);
        const Int8 n = truncated (d);
        const Float8 t = d - toFloat (n);
        const uint32_t oldest0 = LineReads::oldestPoint (writePos[stage], (uint32_t) n[0], m0);
        const uint32_t oldest1 = LineReads::oldestPoint (writePos[stage + 1], (uint32_t) n[4], m1);
        LineReads::prefetchForReading (b0, m0, oldest0);
        LineReads::prefetchForReading (b1, m1, oldest1);

        if (QUILLMERE_LIKELY (sameInEachHalf (n) && oldest0 + 6u <= m0 && oldest1 + 6u <= m1))
        {
            const Float8 r = blendedRead (joined (load<Float4> (b0 + oldest0), load<Float4> (b1 + oldest1)),
                                          joined (load<Float4> (b0 + oldest0 + 1), load<Float4> (b1 + oldest1 + 1)),
                                          joined (load<Float4> (b0 + oldest0 + 2), load<Float4> (b1 + oldest1 + 2)),
                                          joined (load<Float4> (b0 + oldest0 + 3), load<Float4> (b1 + oldest1 + 3)), t);
            chunkRead[stage] = lowHalf (r);
            chunkRead[stage + 1] = highHalf (r);
            return;
        }

        chunkRead[stage] = chunkReadOfStage (stage, delays);
        chunkRead[stage + 1] = chunkReadOfStage (stage + 1, nextDelays);
    }

    // The cubic and the linear read from the points s(n + 2) .. s(n - 1) at fraction t,
    // blended, as AllpassLine::process blends them.
    template <typename Vector>
    QUILLMERE_FORCED_INLINE static Vector blendedRead (Vector p3, Vector p2, Vector p1, Vector p0, Vector t) noexcept
    {
        return LineReads::cubic (p3, p2, p1, p0, t) * 0.45f + LineReads::linear (p2, p1, t) * 0.55f;
    }
};
