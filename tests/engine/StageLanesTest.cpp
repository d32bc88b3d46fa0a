/*
 * Checks, bit for bit, that StageLanes' vector read side and scalar write side together give the
 * same results as AllpassLine::process. Four stages are built twice from one seeded random stream,
 * and one copy is loaded into a StageLanes. At each of 500 samples the test sets each lane's
 * delay, calls prepareReads once, then compares each lane's process output with the reference
 * stage's output. At the end store copies every lane back out, so write positions, lowpass states
 * and whole buffers are compared as well.
 */
#include "engine/AllpassLine.h"
#include "engine/StageLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

// The engine runs its all-pass stages through StageLanes, split into a vector read side
// and a scalar write side. Both sides together must be AllpassLine::process to the bit,
// so that a drift shows here, at the stage, rather than as a changed golden hash.
namespace
{
    // Returns the raw bit pattern through memcpy, so equal results must agree in every bit,
    // including the sign of zero.
    uint32_t bitsOf (float x)
    {
        uint32_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    }

    struct LaneCase
    {
        const char* name;
        int lineSizes[StageLanes::groupSize]; // maximum delays for DelayLine::prepare
        std::function<float (int lane, int sample)> delay;
        float gain, boost, lowpassCoeff;
    };
}

TEST (StageLanes, ReadAndWriteSidesTogetherAreTheAllpassStageToTheBit)
{
    const LaneCase cases[] = {
        { "two samples, reads reach the previous write", { 12, 12, 60, 200 },
          [] (int, int) { return 2.0f; }, 0.7f, 0.0f, 0.0258402f },
        { "fractional delays on short lines, the four points straddle the end", { 4, 5, 12, 13 },
          [] (int lane, int n) { return 2.0f + (float) ((n * 7 + lane * 3) % 9) * 0.37f; }, 0.6f, 0.2f, 0.5f },
        { "modulated delays on long lines, with boost", { 2000, 2500, 3000, 4000 },
          [] (int lane, int n) { return 1300.0f + 40.0f * (float) lane + 17.3f * std::sin ((float) n * 0.01f + (float) lane); },
          0.8590268f, 0.12f, 0.0258402f },
        { "delays close to the end of the line", { 60, 61, 62, 120 },
          [] (int lane, int n) { return (lane == 3 ? 117.0f : 57.0f) + (float) (n % 3) * 0.25f; }, 0.995f, 0.0f, 0.03f },
        { "no gain, no boost: the blended read passes", { 30, 30, 30, 30 },
          [] (int lane, int n) { return 3.5f + (float) lane + (float) (n % 5); }, 0.0f, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case reseeds, so its starting state and inputs do not depend on which cases ran
        // before it.
        std::mt19937 rng (5);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

        // The same four stages twice, part-way through their lines and with lowpass states.
        AllpassLine reference[StageLanes::groupSize], viaLanes[StageLanes::groupSize];
        for (int q = 0; q < StageLanes::groupSize; ++q)
        {
            reference[q].line.prepare (c.lineSizes[q]);
            // Stage q gets 3q + 5 pushes (5, 8, 11 and 14), so the lanes start from different
            // write positions.
            for (int i = 0; i < 3 * q + 5; ++i)
                reference[q].line.push (dist (rng));
            reference[q].readLowpass = dist (rng);
            reference[q].writeLowpass = dist (rng);
            // The copy is taken after every field is set, so the state that load hands to the
            // lanes matches the reference exactly.
            viaLanes[q] = reference[q];
        }

        StageLanes lanes;
        for (int q = 0; q < StageLanes::groupSize; ++q)
            lanes.load (q, viaLanes[q]);

        for (int n = 0; n < 500; ++n)
        {
            for (int q = 0; q < StageLanes::groupSize; ++q)
                lanes.delay[q] = c.delay (q, n);

            // This must come after all lanes.delay entries are set and before any lane's process
            // call for the sample.
            lanes.prepareReads (0, c.gain, c.boost, c.lowpassCoeff);

            for (int q = 0; q < StageLanes::groupSize; ++q)
            {
                const float input = dist (rng);
                const float expected = reference[q].process (input, c.gain, c.boost, c.delay (q, n), c.lowpassCoeff);
                const float actual = lanes.process (q, input, c.gain, c.boost, c.lowpassCoeff);
                // ASSERT_EQ returns at the first mismatch, so the report names the earliest lane
                // and sample that drift.
                ASSERT_EQ (bitsOf (actual), bitsOf (expected)) << "lane " << q << ", sample " << n;
            }
        }

        for (int q = 0; q < StageLanes::groupSize; ++q)
        {
            // store overwrites viaLanes[q] with the lane's state, so the checks below test the
            // lanes and not the copy made before load.
            lanes.store (q, viaLanes[q]);
            EXPECT_EQ (viaLanes[q].line.writePos, reference[q].line.writePos) << "lane " << q;
            EXPECT_EQ (bitsOf (viaLanes[q].readLowpass), bitsOf (reference[q].readLowpass)) << "lane " << q;
            EXPECT_EQ (bitsOf (viaLanes[q].writeLowpass), bitsOf (reference[q].writeLowpass)) << "lane " << q;
            EXPECT_EQ (0, std::memcmp (viaLanes[q].line.buffer.data(), reference[q].line.buffer.data(),
                                       reference[q].line.buffer.size() * sizeof (float))) << "lane " << q;
        }
    }
}
