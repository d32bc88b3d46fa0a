/*
 * Checks, bit for bit, that StageBank's split processing of four all-pass stages gives the same
 * results as AllpassLine::process run on identical copies of those stages. FourStagesTwice builds
 * both copies from one seeded random stream and loads one copy into the bank with copyIn. Each
 * test then feeds the same inputs, delays and gains to both copies and compares the bit pattern of
 * every output. At the end it copies the bank back out and compares write positions, lowpass
 * states and whole buffers. The first test runs one sample at a time through prepareReads and then
 * process; the second runs four-sample chunks through prepareChunkReads and then processChunk or
 * processChunkOfPair.
 */
#include "engine/AllpassLine.h"
#include "engine/FloatBits.h"
#include "engine/StageBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

// The engine runs its all-pass stages through StageBank, split into a vector read side
// and a scalar write side. Both sides together must be AllpassLine::process to the bit,
// so that a drift shows here, at the stage, rather than as a changed golden hash.
namespace
{
    // The same four stages twice, part-way through their lines and with lowpass states:
    // the reference as AllpassLine objects, the other copy in stages 0 to 3 of a StageBank.
    struct FourStagesTwice
    {
        // Each stage's line size comes from the case, and its contents and lowpass states are
        // drawn from rng, so the same seed always gives the same starting state.
        FourStagesTwice (const int (&lineSizes)[StageBank::groupSize], std::mt19937& rng)
        {
            std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

            for (int q = 0; q < StageBank::groupSize; ++q)
            {
                reference[q].line.prepare (lineSizes[q]);
                // Stage q gets 3q + 5 pushes (5, 8, 11 and 14 for stages 0 to 3), so no two stages
                // start from the same write position.
                for (int i = 0; i < 3 * q + 5; ++i)
                    reference[q].line.push (dist (rng));
                reference[q].readLowpass = dist (rng);
                reference[q].writeLowpass = dist (rng);
                // The copy is taken only after every field of the reference is set, so viaBank[q]
                // and the bank start exactly where the reference starts.
                viaBank[q] = reference[q];
                bank.copyIn (q, viaBank[q]);
            }
        }

        // The bank, copied back into its stages, hold what the reference stages hold.
        void expectSameState()
        {
            for (int q = 0; q < StageBank::groupSize; ++q)
            {
                // copyOut overwrites viaBank[q] with the bank's state, so the checks below test
                // what the bank holds, not the copy made in the constructor.
                bank.copyOut (q, viaBank[q]);
                EXPECT_EQ (viaBank[q].line.writePos, reference[q].line.writePos) << "stage " << q;
                EXPECT_EQ (bitsOf (viaBank[q].readLowpass), bitsOf (reference[q].readLowpass)) << "stage " << q;
                EXPECT_EQ (bitsOf (viaBank[q].writeLowpass), bitsOf (reference[q].writeLowpass)) << "stage " << q;
                // memcmp compares raw bytes across the whole buffer, so a slot counts as equal
                // only if its bits match, the same rule the per-sample checks use.
                EXPECT_EQ (0, std::memcmp (viaBank[q].line.buffer.data(), reference[q].line.buffer.data(),
                                           reference[q].line.buffer.size() * sizeof (float))) << "stage " << q;
            }
        }

        // Only viaBank goes through the bank; reference is driven directly by
        // AllpassLine::process.
        AllpassLine reference[StageBank::groupSize], viaBank[StageBank::groupSize];
        StageBank bank;
    };

    struct StageCase
    {
        const char* name;
        int lineSizes[StageBank::groupSize]; // maximum delays for DelayLine::prepare
        // Called once for each stage and sample, both to fill bank.delay and to pass the same
        // delay to the reference stage.
        std::function<float (int stage, int sample)> delay;
        float gain, boost, lowpassCoeff;
    };
}

TEST (StageBank, ReadAndWriteSidesTogetherAreTheAllpassStageToTheBit)
{
    const StageCase cases[] = {
        { "two samples, reads reach the previous write", { 12, 12, 60, 200 },
          [] (int, int) { return 2.0f; }, 0.7f, 0.0f, 0.0258402f },
        { "fractional delays on short lines, the four points straddle the end", { 4, 5, 12, 13 },
          [] (int stage, int n) { return 2.0f + (float) ((n * 7 + stage * 3) % 9) * 0.37f; }, 0.6f, 0.2f, 0.5f },
        { "modulated delays on long lines, with boost", { 2000, 2500, 3000, 4000 },
          [] (int stage, int n) { return 1300.0f + 40.0f * (float) stage + 17.3f * std::sin ((float) n * 0.01f + (float) stage); },
          0.8590268f, 0.12f, 0.0258402f },
        { "delays close to the end of the line", { 60, 61, 62, 120 },
          [] (int stage, int n) { return (stage == 3 ? 117.0f : 57.0f) + (float) (n % 3) * 0.25f; }, 0.995f, 0.0f, 0.03f },
        { "no gain, no boost: the blended read passes", { 30, 30, 30, 30 },
          [] (int stage, int n) { return 3.5f + (float) stage + (float) (n % 5); }, 0.0f, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case reseeds, so its starting state and inputs do not depend on which cases ran
        // before it.
        std::mt19937 rng (5);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

        FourStagesTwice stages (c.lineSizes, rng);
        auto& reference = stages.reference;
        auto& bank = stages.bank;

        for (int n = 0; n < 500; ++n)
        {
            for (int q = 0; q < StageBank::groupSize; ++q)
                bank.delay[q] = c.delay (q, n);

            // The read side for this sample runs once, after every bank.delay entry is set and
            // before any stage's process call, because process uses what these reads computed.
            bank.prepareReads (0, c.gain, c.boost, c.lowpassCoeff);

            for (int q = 0; q < StageBank::groupSize; ++q)
            {
                const float input = dist (rng);
                // The reference and the bank get the same input and settings, so any difference in
                // output comes from the stage arithmetic alone.
                const float expected = reference[q].process (input, c.gain, c.boost, c.delay (q, n), c.lowpassCoeff);
                const float actual = bank.process (q, input, c.gain, c.boost, c.lowpassCoeff);
                // ASSERT_EQ returns from the test at the first mismatch, so the report names the
                // earliest stage and sample that drift.
                ASSERT_EQ (bitsOf (actual), bitsOf (expected)) << "stage " << q << ", sample " << n;
            }
        }

        // Equal outputs alone could hide a drift that has not yet reached a read, so the full
        // state is compared at the end.
        stages.expectSameState();
    }
}

namespace
{
    struct ChunkCase
    {
        const char* name;
        int lineSizes[StageBank::groupSize]; // maximum delays for DelayLine::prepare
        // The chunked path needs delays no shorter than minimumChunkDelay, so every case keeps its
        // delays at or above that value.
        std::function<float (int stage, int sample)> delay; // at least StageBank::minimumChunkDelay
        std::function<float (int sample)> gain, boost;
        float lowpassCoeff;
    };
}

// Where every delay is long enough the engine runs four samples of a stage at once: all
// reads first, then the writes sample by sample. That too must be AllpassLine::process
// to the bit, sample after sample, whichever way the reads are gathered.
TEST (StageBank, ChunksOfFourSamplesAreTheAllpassStageToTheBit)
{
    const ChunkCase cases[] = {
        { "the shortest delay a chunk allows, reads reach the slot before the chunk", { 12, 12, 60, 200 },
          [] (int, int) { return StageBank::minimumChunkDelay; },
          [] (int) { return 0.7f; }, [] (int) { return 0.0f; }, 0.0258402f },
        { "delays crossing whole samples inside a chunk", { 40, 41, 42, 43 },
          [] (int stage, int n) { return 9.0f + (float) stage + (float) ((n * 5 + stage) % 11) * 0.3f; },
          [] (int n) { return 0.5f + (float) (n % 7) * 0.05f; }, [] (int n) { return (float) (n % 3) * 0.1f; }, 0.2f },
        { "short lines: reads and writes straddle the end", { 5, 6, 7, 9 },
          [] (int stage, int n) { return 5.0f + (float) ((n + stage) % 4) * 0.45f; },
          [] (int) { return 0.6f; }, [] (int) { return 0.2f; }, 0.5f },
        { "modulated delays on long lines, gain gliding, with boost", { 2000, 2500, 3000, 4000 },
          [] (int stage, int n) { return 1300.0f + 40.0f * (float) stage + 17.3f * std::sin ((float) n * 0.01f + (float) stage); },
          [] (int n) { return 0.8590268f - (float) n * 0.0001f; }, [] (int) { return 0.12f; }, 0.0258402f },
    };

    // The loop, the delay lanes and the gain and boost arrays below all step in units of this
    // chunk size.
    constexpr int chunk = StageBank::chunkSize;

    // The reads one stage or two stages at a time, the writes of one stage or of a pair.
    const struct { bool wideReads, pairedWrites; const char* name; } ways[] = {
        { false, false, "one stage at a time" },
        { true, false, "reads of two stages at a time" },
        { false, true, "writes of two stages at a time" },
        { true, true, "reads and writes of two stages at a time" },
    };

    // Every way of gathering reads and pairing writes runs on every case: 4 ways by 4 cases gives
    // 16 runs, each reseeded.
    for (const auto& way : ways)
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.name) + ", " + way.name);
        std::mt19937 rng (9);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

        FourStagesTwice stages (c.lineSizes, rng);
        auto& reference = stages.reference;
        auto& bank = stages.bank;

        // 600 samples in steps of chunk; the reference still advances one sample at a time below.
        for (int n = 0; n < 600; n += chunk)
        {
            Float4 delays[StageBank::groupSize];
            for (int q = 0; q < StageBank::groupSize; ++q)
                delays[q] = Float4 { c.delay (q, n), c.delay (q, n + 1), c.delay (q, n + 2), c.delay (q, n + 3) };

            float gain[chunk], boost[chunk];
            for (int k = 0; k < chunk; ++k)
            {
                gain[k] = c.gain (n + k);
                boost[k] = c.boost (n + k);
            }

            // The template argument selects the read gathering; both branches pass the same
            // delays, gains, boosts and coefficient.
            if (way.wideReads)
                bank.prepareChunkReads<true> (0, StageBank::groupSize, delays, load<Float4> (gain), load<Float4> (boost),
                                               c.lowpassCoeff);
            else
                bank.prepareChunkReads<false> (0, StageBank::groupSize, delays, load<Float4> (gain), load<Float4> (boost),
                                                c.lowpassCoeff);

            float io[StageBank::groupSize][chunk], expected[StageBank::groupSize][chunk];
            // Expected outputs for the whole chunk are computed first, stage by stage and sample
            // by sample; the four reference stages are independent, so this order does not change
            // their results.
            for (int q = 0; q < StageBank::groupSize; ++q)
                for (int k = 0; k < chunk; ++k)
                {
                    // io holds the inputs, and the write calls below overwrite it in place with
                    // the outputs.
                    io[q][k] = dist (rng);
                    expected[q][k] = reference[q].process (io[q][k], gain[k], boost[k], c.delay (q, n + k), c.lowpassCoeff);
                }

            if (way.pairedWrites)
            {
                for (int q = 0; q < StageBank::groupSize; q += 2)
                {
                    // Stages q and q + 1 go in elements 0 and 1 of each StagePair; elements 2 and
                    // 3 are set to zero, and only 0 and 1 are read back.
                    StageBank::StagePair pairs[chunk];
                    for (int k = 0; k < chunk; ++k)
                        pairs[k] = StageBank::StagePair { io[q][k], io[q + 1][k], 0.0f, 0.0f };

                    bank.processChunkOfPair (q, q + 1, pairs, gain, boost, c.lowpassCoeff);

                    for (int k = 0; k < chunk; ++k)
                    {
                        io[q][k] = pairs[k][0];
                        io[q + 1][k] = pairs[k][1];
                    }
                }
            }
            else
            {
                for (int q = 0; q < StageBank::groupSize; ++q)
                    bank.processChunk (q, io[q], gain, boost, c.lowpassCoeff);
            }

            // Outputs are compared only after all writes of the chunk, because the paired path
            // writes two stages at once.
            for (int q = 0; q < StageBank::groupSize; ++q)
                for (int k = 0; k < chunk; ++k)
                    ASSERT_EQ (bitsOf (io[q][k]), bitsOf (expected[q][k])) << "stage " << q << ", sample " << n + k;
        }

        // The same end-state check as the first test, run once per way and case.
        stages.expectSameState();
    }
}
