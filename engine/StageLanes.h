#pragma once

#include "AllpassLine.h"

#include <cstdint>

// The engine's all-pass stages seen side by side, as lanes, for the duration of a block.
//
// AllpassLine::process does a stage's whole work in one call. Only its write depends on
// the stage's input, though: the two reads, their blend and the read lowpass depend on
// nothing but the line's past. StageLanes cuts the stage at that seam. For each sample
// the read side of every stage runs first, as plain loops over arrays that the compiler
// turns into vector code, and the chain of stages, which really is serial, is left with
// the few operations that need its input.
//
// Every lane performs the operations of AllpassLine::process in the same order and with
// the same operands (vector lanes round exactly like scalar ones), so the samples are
// identical to the bit. The state is copied in from the AllpassLine objects at the start
// of a block and back at the end, so between blocks they remain the one true state.
struct StageLanes
{
    static constexpr int maxLanes = 40;

    // Copied in from the stages for the block.
    alignas (16) float* buffer[maxLanes];
    alignas (16) uint32_t mask[maxLanes];
    alignas (16) uint32_t writePos[maxLanes];
    alignas (16) float readLowpass[maxLanes];
    alignas (16) float writeLowpass[maxLanes];

    // Per sample: the delay each lane reads at, set by the caller before locate.
    alignas (16) float delay[maxLanes];

    // Per sample, worked out from delay: the slot of the oldest of the four points, the
    // fraction, the four points (p0 newest), the blended read and its two products.
    alignas (16) uint32_t oldest[maxLanes];
    alignas (16) float fraction[maxLanes];
    alignas (16) float p0[maxLanes], p1[maxLanes], p2[maxLanes], p3[maxLanes];
    alignas (16) float read[maxLanes];
    alignas (16) float readTimesGain[maxLanes];
    alignas (16) float lowpassTimesBoost[maxLanes];

    void load (int lane, AllpassLine& stage) noexcept
    {
        buffer[lane] = stage.line.buffer.data();
        mask[lane] = (uint32_t) stage.line.mask;
        writePos[lane] = (uint32_t) stage.line.writePos;
        readLowpass[lane] = stage.readLowpass;
        writeLowpass[lane] = stage.writeLowpass;
    }

    void store (int lane, AllpassLine& stage) const noexcept
    {
        stage.line.writePos = (int) writePos[lane];
        stage.readLowpass = readLowpass[lane];
        stage.writeLowpass = writeLowpass[lane];
    }

    // The read side of lanes [from, to) at their delays: both interpolated reads from the
    // same four points, the blend, the read lowpass, and the products that the write side
    // adds to its input. The three loops are separate so that the first and the last run
    // as vector code; only the loads in between are scalar.
    void prepareReads (int from, int to, float gain, float boost, float lowpassCoeff) noexcept
    {
        // Same truncation and fraction as DelayLine::readCubic and readLinear. The four
        // points are s(n + 2) .. s(n - 1), consecutive slots from the oldest on.
        for (int k = from; k < to; ++k)
        {
            const int n = (int) delay[k];
            fraction[k] = delay[k] - (float) n;
            oldest[k] = (writePos[k] - (uint32_t) n - 2u) & mask[k];
        }

        for (int k = from; k < to; ++k)
        {
            const float* b = buffer[k];
            const uint32_t m = mask[k];
            const uint32_t i = oldest[k];
            p3[k] = b[i];
            p2[k] = b[(i + 1u) & m];
            p1[k] = b[(i + 2u) & m];
            p0[k] = b[(i + 3u) & m];
        }

        for (int k = from; k < to; ++k)
        {
            const float t = fraction[k];
            const float c1 = (p2[k] - p0[k]) * 0.5f;
            const float c2 = ((p0[k] - 2.5f * p1[k]) + 2.0f * p2[k]) - 0.5f * p3[k];
            const float c3 = (p1[k] - p2[k]) * 1.5f + (p3[k] - p0[k]) * 0.5f;
            const float cubic = ((c3 * t + c2) * t + c1) * t + p1[k];
            const float linear = (p2[k] - p1[k]) * t + p1[k];

            const float r = cubic * 0.45f + linear * 0.55f;
            const float lowpassed = (r - readLowpass[k]) * lowpassCoeff + readLowpass[k];
            readLowpass[k] = lowpassed;
            read[k] = r;
            readTimesGain[k] = r * gain;
            lowpassTimesBoost[k] = lowpassed * boost;
        }
    }

    // The write side of one lane, after prepareReads for this sample: the part of the
    // stage that needs its input. Returns the stage's output.
    float process (int lane, float input, float gain, float boost, float lowpassCoeff) noexcept
    {
        const float r = read[lane];
        const float previousWriteLowpass = writeLowpass[lane];
        float* const line = buffer[lane];
        const uint32_t pos = writePos[lane];

        const float w = (readTimesGain[lane] + input) + lowpassTimesBoost[lane];
        line[pos] = w;
        writePos[lane] = (pos + 1u) & mask[lane];

        const float lowpassed = (w - previousWriteLowpass) * lowpassCoeff + previousWriteLowpass;
        writeLowpass[lane] = lowpassed;
        return (r - w * gain) - lowpassed * boost;
    }
};
