#pragma once

#include "AllpassLine.h"
#include "Float4.h"
#include "Float8.h"
#include "ForcedInline.h"
#include "LineReads.h"

#include <cstdint>

// The engine's all-pass stages seen side by side, as lanes, for the duration of a block.
//
// AllpassLine::process does a stage's whole work in one call. Only its write depends on
// the stage's input, though: the two reads, their blend and the read lowpass depend on
// nothing but the line's past. StageLanes cuts the stage at that seam: the read side runs
// in vector registers ahead of the chain of stages, which really is serial and is left
// with the few operations that need its input. For a single sample the read side takes
// four stages at a time; for a chunk of samples, four samples of a stage at a time, and
// the write sides of two chains that run side by side share their vector operations.
//
// Every lane performs the operations of AllpassLine::process in the same order and with
// the same operands (vector lanes round exactly like scalar ones), so the samples are
// identical to the bit. The state is copied in from the AllpassLine objects at the start
// of a block and back at the end, so between blocks they remain the one true state.
struct StageLanes
{
    // Which stage runs in which lane. The 32 modulated stages come first, numbered like
    // their oscillators: the mono chain's 16, then the left channel chain's 8, then the
    // right's. The tank's 8 diffusers follow, left channel first.
    static constexpr int monoLane (int stage) noexcept                  { return stage; }
    static constexpr int channelLane (int channel, int stage) noexcept  { return 16 + 8 * channel + stage; }
    static constexpr int diffuserLane (int channel, int stage) noexcept { return 32 + 4 * channel + stage; }

    static constexpr int modulatedLanes = 32;
    static constexpr int maxLanes = 40;

    // Copied in from the stages for the block.
    alignas (16) float* buffer[maxLanes];
    alignas (16) uint32_t mask[maxLanes];
    alignas (16) uint32_t writePos[maxLanes];
    alignas (16) float readLowpass[maxLanes];
    alignas (16) float writeLowpass[maxLanes];

    // Per sample: the delay each lane reads at, set by the caller before prepareReads.
    alignas (16) float delay[maxLanes];

    // Per sample, worked out by prepareReads: the slot that the stage writes, the blended
    // read and its two products.
    alignas (16) uint32_t writeSlot[maxLanes];
    alignas (16) float read[maxLanes];
    alignas (16) float readTimesGain[maxLanes];
    alignas (16) float lowpassTimesBoost[maxLanes];

    QUILLMERE_FORCED_INLINE void load (int lane, AllpassLine& stage) noexcept
    {
        buffer[lane] = stage.line.buffer.data();
        mask[lane] = (uint32_t) stage.line.mask;
        writePos[lane] = (uint32_t) stage.line.writePos;
        readLowpass[lane] = stage.readLowpass;
        writeLowpass[lane] = stage.writeLowpass;
    }

    QUILLMERE_FORCED_INLINE void store (int lane, AllpassLine& stage) const noexcept
    {
        stage.line.writePos = (int) writePos[lane];
        stage.readLowpass = readLowpass[lane];
        stage.writeLowpass = writeLowpass[lane];
    }

    // Lanes are prepared in groups of four, the width of a vector register, so that a
    // chain can prepare the stages it has just written while it goes on.
    static constexpr int groupSize = 4;

    // The read side of the group of lanes from firstLane on, at their delays: both
    // interpolated reads from the same four points, the blend, the read lowpass, and the
    // products that the write side adds to its input, for the four lanes at once.
    QUILLMERE_FORCED_INLINE void prepareReads (int firstLane, float gain, float boost, float lowpassCoeff) noexcept
    {
        // Same truncation and fraction as DelayLine::readCubic and readLinear. The four
        // points are s(n + 2) .. s(n - 1), consecutive slots from the oldest on.
        const Float4 d = loadFloat4 (delay + firstLane);
        const Int4 n = __builtin_convertvector (d, Int4);
        const Float4 t = d - __builtin_convertvector (n, Float4);
        const UInt4 lineMask = loadUInt4 (mask + firstLane);
        const UInt4 slot = loadUInt4 (writePos + firstLane);
        const UInt4 oldest = (slot - (UInt4) n - 2u) & lineMask;

        // The write side writes where the line stands now. The write position moves on
        // here rather than there, so that this vector code never has to wait for the
        // scalar stores of the write side to reach the cache.
        storeUInt4 (writeSlot + firstLane, slot);
        storeUInt4 (writePos + firstLane, (slot + 1u) & lineMask);

        // Unless a lane's four slots straddle the end of its buffer they are consecutive
        // and come in one load, oldest first; the transpose then gives one vector per point.
        Float4 points[groupSize];
        for (int q = 0; q < groupSize; ++q)
            points[q] = LineReads::fourPoints (buffer[firstLane + q], mask[firstLane + q], oldest[q]);

        transpose4 (points[0], points[1], points[2], points[3]);
        const Float4 r = blendedRead (points[0], points[1], points[2], points[3], t);
        const Float4 previous = loadFloat4 (readLowpass + firstLane);
        const Float4 lowpassed = (r - previous) * lowpassCoeff + previous;
        storeFloat4 (readLowpass + firstLane, lowpassed);
        storeFloat4 (read + firstLane, r);
        storeFloat4 (readTimesGain + firstLane, r * gain);
        storeFloat4 (lowpassTimesBoost + firstLane, lowpassed * boost);
    }

    // Chunks: four consecutive samples at once. While every delay is at least
    // minimumChunkDelay (a read reaches back to one sample less than its delay), none of a
    // stage's reads in a chunk reaches a slot that one of its writes in the chunk fills, so
    // the reads of all stages come first and the serial chains are left with the write side.
    // Each sample's values go through the operations of prepareReads and process in their
    // order; only the grouping into vectors differs.
    static constexpr int chunkSize = 4;
    static constexpr float minimumChunkDelay = 5.0f;

    // Per chunk, worked out by prepareChunkReads, one vector per lane across the samples:
    // the blended reads and their two products.
    Float4 chunkRead[maxLanes];
    Float4 chunkReadTimesGain[maxLanes];
    Float4 chunkLowpassTimesBoost[maxLanes];

    // The read side of the lanes from firstLane to firstLane + numLanes - 1, a multiple of
    // four, for the chunk: `delays` holds each lane's delays across the samples, `gain` and
    // `boost` the values of each sample. `wide` reads two lanes at a time in eight-float
    // vectors, for the loop compiled for AVX2.
    template <bool wide>
    QUILLMERE_FORCED_INLINE void prepareChunkReads (int firstLane, int numLanes, const Float4* delays, Float4 gain,
                                                    Float4 boost, float lowpassCoeff) noexcept
    {
        constexpr int maxGroups = modulatedLanes / groupSize;
        const int groups = numLanes / groupSize;

        for (int i = 0; i < numLanes; i += 2)
        {
            const int lane = firstLane + i;
            LineReads::prefetchForWriting (buffer[lane], mask[lane], writePos[lane]);
            LineReads::prefetchForWriting (buffer[lane + 1], mask[lane + 1], writePos[lane + 1]);

            if constexpr (wide)
            {
                chunkReadsOfTwoLanes (lane, delays[i], delays[i + 1]);
            }
            else
            {
                chunkRead[lane] = chunkReadOfLane (lane, delays[i]);
                chunkRead[lane + 1] = chunkReadOfLane (lane + 1, delays[i + 1]);
            }

            chunkReadTimesGain[lane] = chunkRead[lane] * gain;
            chunkReadTimesGain[lane + 1] = chunkRead[lane + 1] * gain;
        }

        // The read lowpass carries from sample to sample, so it runs sample by sample, four
        // lanes to a vector, and all the groups side by side, as they do not depend on each other.
        Float4 bySample[maxGroups][chunkSize];
        Float4 lowpassed[maxGroups];
        for (int g = 0; g < groups; ++g)
        {
            for (int q = 0; q < groupSize; ++q)
                bySample[g][q] = chunkRead[firstLane + groupSize * g + q];

            transpose4 (bySample[g][0], bySample[g][1], bySample[g][2], bySample[g][3]);
            lowpassed[g] = loadFloat4 (readLowpass + firstLane + groupSize * g);
        }

        for (int k = 0; k < chunkSize; ++k)
            for (int g = 0; g < groups; ++g)
            {
                lowpassed[g] = (bySample[g][k] - lowpassed[g]) * lowpassCoeff + lowpassed[g];
                bySample[g][k] = lowpassed[g] * boost[k];
            }

        for (int g = 0; g < groups; ++g)
        {
            storeFloat4 (readLowpass + firstLane + groupSize * g, lowpassed[g]);
            transpose4 (bySample[g][0], bySample[g][1], bySample[g][2], bySample[g][3]);

            for (int q = 0; q < groupSize; ++q)
                chunkLowpassTimesBoost[firstLane + groupSize * g + q] = bySample[g][q];
        }
    }

    // The write side of one lane for the chunk, after prepareChunkReads: replaces the
    // stage's inputs in `io` with its outputs. It works sample by sample, as process does,
    // so that the next stage can start on a sample as soon as this one has finished it.
    QUILLMERE_FORCED_INLINE void processChunk (int lane, float (&io)[chunkSize], const float* gain, const float* boost,
                                               float lowpassCoeff) noexcept
    {
        // Nothing is stored to memory until the four samples are done, so the reads and
        // products are taken straight from the chunk's vectors.
        const Float4 r = chunkRead[lane];
        const Float4 readTimesGainNow = chunkReadTimesGain[lane];
        const Float4 lowpassTimesBoostNow = chunkLowpassTimesBoost[lane];

        float w[chunkSize];
        float lowpassed = writeLowpass[lane];
        for (int q = 0; q < chunkSize; ++q)
        {
            w[q] = (readTimesGainNow[q] + io[q]) + lowpassTimesBoostNow[q];
            lowpassed = (w[q] - lowpassed) * lowpassCoeff + lowpassed;
            io[q] = (r[q] - w[q] * gain[q]) - lowpassed * boost[q];
        }

        finishChunk (lane, Float4 { w[0], w[1], w[2], w[3] }, lowpassed);
    }

    // One sample of two lanes side by side: the first lane's value in vector lane 0, the
    // second's in lane 1. Lanes 2 and 3 carry values along that nothing reads.
    using LanePair = Float4;

    // processChunk for two lanes whose chains run side by side (the two channel chains, the
    // two tank diffuser chains), with `io` holding both chains' values sample by sample. Each
    // lane goes through the operations of processChunk, in half the instructions.
    QUILLMERE_FORCED_INLINE void processChunkOfPair (int firstLane, int secondLane, LanePair (&io)[chunkSize],
                                                     const float* gain, const float* boost, float lowpassCoeff) noexcept
    {
        LanePair r[chunkSize], readTimesGainNow[chunkSize], lowpassTimesBoostNow[chunkSize];
        pairBySample (chunkRead[firstLane], chunkRead[secondLane], r);
        pairBySample (chunkReadTimesGain[firstLane], chunkReadTimesGain[secondLane], readTimesGainNow);
        pairBySample (chunkLowpassTimesBoost[firstLane], chunkLowpassTimesBoost[secondLane], lowpassTimesBoostNow);

        LanePair w[chunkSize];
        LanePair lowpassed { writeLowpass[firstLane], writeLowpass[secondLane], 0.0f, 0.0f };
        for (int q = 0; q < chunkSize; ++q)
        {
            w[q] = (readTimesGainNow[q] + io[q]) + lowpassTimesBoostNow[q];
            lowpassed = (w[q] - lowpassed) * lowpassCoeff + lowpassed;
            io[q] = (r[q] - w[q] * gain[q]) - lowpassed * boost[q];
        }

        // Back from samples to lanes: {w0, w1, w2, w3} of each.
        const Float4 early = __builtin_shufflevector (w[0], w[1], 0, 4, 1, 5);
        const Float4 late = __builtin_shufflevector (w[2], w[3], 0, 4, 1, 5);
        finishChunk (firstLane, __builtin_shufflevector (early, late, 0, 1, 4, 5), lowpassed[0]);
        finishChunk (secondLane, __builtin_shufflevector (early, late, 2, 3, 6, 7), lowpassed[1]);
    }

    // The write side of one lane, after prepareReads for this sample: the part of the
    // stage that needs its input. Returns the stage's output. Every prepareReads of a
    // lane is followed by exactly one process of it for the same sample.
    QUILLMERE_FORCED_INLINE float process (int lane, float input, float gain, float boost, float lowpassCoeff) noexcept
    {
        const float r = read[lane];
        const float previousWriteLowpass = writeLowpass[lane];

        const float w = (readTimesGain[lane] + input) + lowpassTimesBoost[lane];
        buffer[lane][writeSlot[lane]] = w;

        const float lowpassed = (w - previousWriteLowpass) * lowpassCoeff + previousWriteLowpass;
        writeLowpass[lane] = lowpassed;
        return (r - w * gain) - lowpassed * boost;
    }

private:
    // The end of a lane's chunk: its four writes w and its write lowpass.
    QUILLMERE_FORCED_INLINE void finishChunk (int lane, Float4 w, float lowpassed) noexcept
    {
        float* const b = buffer[lane];
        const uint32_t m = mask[lane];
        const uint32_t slot = writePos[lane];
        writeLowpass[lane] = lowpassed;
        writePos[lane] = (slot + (uint32_t) chunkSize) & m;

        if (__builtin_expect (slot + (uint32_t) (chunkSize - 1) <= m, 1))
            storeFloat4 (b + slot, w);
        else
            for (int q = 0; q < chunkSize; ++q)
                b[(slot + (uint32_t) q) & m] = w[q];
    }

    // Two lanes' values across the chunk's samples, a and b, as one pair per sample.
    QUILLMERE_FORCED_INLINE static void pairBySample (Float4 a, Float4 b, LanePair (&pairs)[chunkSize]) noexcept
    {
        const Float4 early = __builtin_shufflevector (a, b, 0, 4, 1, 5); // a0 b0 a1 b1
        const Float4 late = __builtin_shufflevector (a, b, 2, 6, 3, 7);  // a2 b2 a3 b3
        pairs[0] = early;
        pairs[1] = __builtin_shufflevector (early, early, 2, 3, 2, 3);
        pairs[2] = late;
        pairs[3] = __builtin_shufflevector (late, late, 2, 3, 2, 3);
    }

    // The blended reads of one lane for the chunk's samples, at the delays given across them.
    QUILLMERE_FORCED_INLINE Float4 chunkReadOfLane (int lane, Float4 delays) const noexcept
    {
        const Int4 n = __builtin_convertvector (delays, Int4);
        const Float4 t = delays - __builtin_convertvector (n, Float4);
        const auto p = LineReads::ofConsecutiveSamples (buffer[lane], mask[lane], writePos[lane], n);
        return blendedRead (p.p3, p.p2, p.p1, p.p0, t);
    }

    // chunkReadOfLane for two lanes at once, into chunkRead[lane] and chunkRead[lane + 1].
    QUILLMERE_FORCED_INLINE void chunkReadsOfTwoLanes (int lane, Float4 delays, Float4 nextDelays) noexcept
    {
        const float* const b0 = buffer[lane];
        const float* const b1 = buffer[lane + 1];
        const uint32_t m0 = mask[lane];
        const uint32_t m1 = mask[lane + 1];

        const Float8 d = joined (delays, nextDelays);
        const Int8 n = __builtin_convertvector (d, Int8);
        const Float8 t = d - __builtin_convertvector (n, Float8);
        const uint32_t oldest0 = (writePos[lane] - (uint32_t) n[0] - 2u) & m0;
        const uint32_t oldest1 = (writePos[lane + 1] - (uint32_t) n[4] - 2u) & m1;
        LineReads::prefetchForReading (b0, m0, oldest0);
        LineReads::prefetchForReading (b1, m1, oldest1);

        if (__builtin_expect (sameInEachHalf (n) && oldest0 + 6u <= m0 && oldest1 + 6u <= m1, 1))
        {
            const Float8 r = blendedRead (joined (loadFloat4 (b0 + oldest0), loadFloat4 (b1 + oldest1)),
                                          joined (loadFloat4 (b0 + oldest0 + 1), loadFloat4 (b1 + oldest1 + 1)),
                                          joined (loadFloat4 (b0 + oldest0 + 2), loadFloat4 (b1 + oldest1 + 2)),
                                          joined (loadFloat4 (b0 + oldest0 + 3), loadFloat4 (b1 + oldest1 + 3)), t);
            chunkRead[lane] = lowHalf (r);
            chunkRead[lane + 1] = highHalf (r);
            return;
        }

        chunkRead[lane] = chunkReadOfLane (lane, delays);
        chunkRead[lane + 1] = chunkReadOfLane (lane + 1, nextDelays);
    }

    // The cubic and the linear read from the points s(n + 2) .. s(n - 1) at fraction t,
    // blended, as AllpassLine::process blends them.
    template <typename Vector>
    QUILLMERE_FORCED_INLINE static Vector blendedRead (Vector p3, Vector p2, Vector p1, Vector p0, Vector t) noexcept
    {
        return LineReads::cubic (p3, p2, p1, p0, t) * 0.45f + LineReads::linear (p2, p1, t) * 0.55f;
    }
};
