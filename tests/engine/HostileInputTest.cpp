#include "EngineTestSupport.h"

#include <iterator>
#include <limits>

// Input no host should send, and calls in an order no host should make: the engine may
// not turn non-finite for good, nor crash.
namespace
{
    constexpr int blockSize = 256;
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    constexpr float largest = std::numeric_limits<float>::max();

    bool isFiniteFrom (const StereoSignal& s, size_t from)
    {
        for (size_t i = from; i < s.left.size(); ++i)
            if (! std::isfinite (s.left[i]) || ! std::isfinite (s.right[i]))
                return false;
        return true;
    }

    // Settings that put the hostile samples through different paths: the processor's
    // record at both ends of the Opening, a long pre-delay, boosted shelves with a clip
    // from 0.7, and a mix that is 0 while the hostile samples arrive and 1 afterwards, so
    // that what the dry signal hid comes out.
    struct Setting
    {
        const char* name;
        std::function<EngineParams (int start)> params;
    };

    std::vector<Setting> settings()
    {
        return {
            { "Opening 35, mix 50", [] (int) { return paramsForOpening (0.35f, 0.5f); } },
            { "Opening 100, mix 0 then 1", [] (int start) { return paramsForOpening (1.0f, start < 4 * blockSize ? 0.0f : 1.0f); } },
            { "pre-delay 40 ms, mix 100", [] (int) {
                  auto p = paramsForOpening (0.7f, 1.0f);
                  p.preDelayMs = 40.0f;
                  return p;
              } },
            { "shelves, rotation, hard clip", [] (int) {
                  auto p = paramsForOpening (0.9f, 0.8f);
                  p.lowShelfGainDb = 12.0f;
                  p.highShelfGainDb = -6.0f;
                  p.rotationShare = 0.5f;
                  p.clipCeiling = 1.0f;
                  return p;
              } },
        };
    }

    // Noise throughout, so that the reverberation is busy when the hostile frames come.
    StereoSignal busyInput (int numBlocks)
    {
        return makeNoiseBurst (numBlocks * blockSize, numBlocks * blockSize, 3);
    }
}

TEST (HostileInput, NonFiniteInputSamplesReachTheReverberationAsSilenceAndNeverLeave)
{
    // Left and right of a frame; the FLT_MAX pair is finite but its sum is not.
    const struct { const char* name; float left, right; } frames[] = {
        { "NaN left", notANumber, 0.25f },
        { "+Inf right", 0.1f, infinity },
        { "-Inf both", -infinity, -infinity },
        { "FLT_MAX both", largest, largest },
    };

    // The first and the last sample of a block, one inside, and two blocks in a row.
    const std::vector<int> positions[] = {
        { 3 * blockSize },
        { 3 * blockSize + 100 },
        { 4 * blockSize - 1 },
        { 2 * blockSize + 7, 3 * blockSize + 200 },
    };

    for (const auto& setting : settings())
        for (const auto& frame : frames)
            for (const auto& at : positions)
            {
                SCOPED_TRACE (std::string (setting.name) + ", " + frame.name + " at sample " + std::to_string (at.front()));

                // The same input with those frames silent in both channels.
                StereoSignal hostile = busyInput (16), silenced = busyInput (16);
                for (int i : at)
                {
                    hostile.left[(size_t) i] = frame.left;
                    hostile.right[(size_t) i] = frame.right;
                    silenced.left[(size_t) i] = silenced.right[(size_t) i] = 0.0f;
                }

                auto out = renderFresh (48000.0, hostile, blockSize, setting.params);
                auto expected = renderFresh (48000.0, silenced, blockSize, setting.params);
                ASSERT_TRUE (isFiniteFrom (expected, 0));
                ASSERT_TRUE (isFiniteFrom (out, 0));

                // The wet signal is the silenced input's at every sample, and so is the
                // output but for the hostile frames themselves: a finite one keeps its dry
                // part, a non-finite channel leaves as silence, and the tail goes on.
                for (int i : at)
                {
                    if (! std::isfinite (frame.left))
                    {
                        EXPECT_EQ (bitsOf (out.left[(size_t) i]), bitsOf (0.0f)) << "sample " << i;
                    }
                    if (! std::isfinite (frame.right))
                    {
                        EXPECT_EQ (bitsOf (out.right[(size_t) i]), bitsOf (0.0f)) << "sample " << i;
                    }

                    out.left[(size_t) i] = out.right[(size_t) i] = expected.left[(size_t) i] = expected.right[(size_t) i] = 0.0f;
                }

                EXPECT_TRUE (out == expected);
            }
}

TEST (HostileInput, AnOverflowInsideTheNetworkNeverLeavesAsANonFiniteSample)
{
    // Finite samples so large that the stages, the shelves or the interpolation overflow
    // on them, at once or when the lines give them back. No output sample may be
    // non-finite: the overflowing block is silent from its first non-finite frame on, and
    // after it the reverberation goes on from a cleared state.
    struct Case
    {
        const char* name;
        double sampleRate;
        int blockSize;
        std::vector<int> at; // the frames that carry the sample
        float left, right;
    };

    std::vector<int> wholeBlock;
    for (int i = 0; i < blockSize; ++i)
        wholeBlock.push_back (3 * blockSize + i);

    const Case cases[] = {
        { "1.4e38 left, 48 kHz, blocks of 512", 48000.0, 512, { 3 * blockSize + 31 }, 1.4e38f, 0.0f },
        { "1.4e38 right, 768 kHz, blocks of 512", 768000.0, 512, { 3 * blockSize + 31 }, 0.0f, 1.4e38f },
        { "FLT_MAX left, two frames", 48000.0, blockSize, { 3 * blockSize + 31, 3 * blockSize + 32 }, largest, 0.0f },
        { "-3e38 right, two frames", 48000.0, blockSize, { 3 * blockSize + 31, 3 * blockSize + 32 }, 0.0f, -3.0e38f },
        { "1e38 both, two frames", 48000.0, blockSize, { 3 * blockSize + 31, 3 * blockSize + 32 }, 1.0e38f, 1.0e38f },
        { "a block of FLT_MAX left", 48000.0, blockSize, wholeBlock, largest, 0.0f },
    };

    for (const auto& setting : settings())
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (setting.name) + ", " + c.name);

            // Long enough for the lines to give the samples back at the lowest and the
            // highest rate, and for the tail to go on after.
            const int numBlocks = c.sampleRate > 96000.0 ? 400 : 60;
            StereoSignal input = busyInput (numBlocks);
            for (int i : c.at)
            {
                input.left[(size_t) i] = c.left;
                input.right[(size_t) i] = c.right;
            }

            const auto out = renderFresh (c.sampleRate, input, c.blockSize, setting.params);
            ASSERT_TRUE (isFiniteFrom (out, 0));

            // The input is noise throughout, so only the silencing gives a frame of two zeros.
            size_t lastSilenced = 0;
            bool silenced = false;
            for (size_t i = 0; i < out.left.size(); ++i)
                if (out.left[i] == 0.0f && out.right[i] == 0.0f)
                {
                    silenced = true;
                    lastSilenced = i;
                }

            // Otherwise the case would prove nothing about the silencing.
            EXPECT_TRUE (silenced);

            // The silence ends with its block, and the reverberation goes on.
            const size_t nextBlock = (lastSilenced / (size_t) c.blockSize + 1) * (size_t) c.blockSize;
            ASSERT_LT (nextBlock + 8 * blockSize, out.left.size());
            EXPECT_GT (energy (out.left, nextBlock, nextBlock + (size_t) c.blockSize), 0.0);
            EXPECT_GT (energy (out.right, out.right.size() - 8 * blockSize), 0.0);
        }
}

TEST (HostileInput, AfterAnOverflowTheSmoothedValuesStandOnTheirTargets)
{
    // Opening and mix change at every block, so the smoothed values are gliding whenever
    // the network overflows; the block after a clear must not glide on from where they were.
    ReverbEngine engine;
    engine.setParameters (paramsForOpening (0.35f, 0.5f));
    engine.prepare (48000.0);
    const ReverbEngineInspector view (engine);

    StereoSignal input = busyInput (40);
    for (int i = 0; i < blockSize; ++i)
        input.left[(size_t) (4 * blockSize + i)] = largest;

    int overflows = 0;
    for (int block = 0; block < 40; ++block)
    {
        float* const left = input.left.data() + block * blockSize;
        float* const right = input.right.data() + block * blockSize;
        {
            const juce::ScopedNoDenormals noDenormals;
            engine.setParameters (paramsForOpening (block % 2 == 0 ? 0.35f : 1.0f, block % 2 == 0 ? 0.3f : 0.9f));
            engine.process (left, right, blockSize);
        }

        bool silenced = false;
        for (int i = 0; i < blockSize; ++i)
            silenced = silenced || (left[i] == 0.0f && right[i] == 0.0f);

        bool onTargets = true;
        for (const OnePoleSmoother* s : view.smoothers())
            onTargets = onTargets && bitsOf (s->current) == bitsOf (s->target);

        EXPECT_EQ (onTargets, silenced) << "block " << block;
        overflows += silenced ? 1 : 0;
    }

    EXPECT_GT (overflows, 0);
}

TEST (HostileInput, ANonFiniteFieldOfTheRecordKeepsItsPreviousValue)
{
    // Two records that differ in every field, so that a field taken from the wrong one
    // shows. The engine that is given a bad copy of the second record for two blocks must
    // render what an engine given the second record with the first one's value in that
    // field renders, to the bit.
    EngineParams first = paramsForOpening (0.3f, 0.4f);
    first.modDepthMs = 1.2f;
    first.modRate = 0.4f;
    first.preDelayMs = 20.0f;
    first.lowShelfGainDb = 3.0f;
    first.highShelfGainDb = -2.0f;
    first.shelfSlope = 0.3f;
    first.rotationShare = 0.6f;
    first.clipCeiling = 1.5f;

    EngineParams second = paramsForOpening (0.9f, 0.7f);
    second.preDelayMs = 45.0f;
    second.lowShelfGainDb = -4.0f;
    second.highShelfGainDb = 5.0f;
    second.shelfSlope = 0.6f;
    second.rotationShare = 0.2f;
    second.tankDelayMs = 200.0f;
    second.clipCeiling = 3.0f;
    second.lowDiffusionBoost = 0.5f;

    const auto badBlocks = [] (int start) { return start >= 4 * blockSize && start < 6 * blockSize; };
    const StereoSignal input = busyInput (24);

    for (size_t k = 0; k < std::size (EngineParams::floatFields); ++k)
    {
        const auto field = EngineParams::floatFields[k];
        ASSERT_NE (bitsOf (first.*field), bitsOf (second.*field)) << "field " << k;

        for (const float bad : { notANumber, infinity, -infinity })
        {
            SCOPED_TRACE ("float field " + std::to_string (k) + " set to " + std::to_string (bad));

            EngineParams damaged = second, mended = second;
            damaged.*field = bad;
            mended.*field = first.*field;

            const auto out = renderFresh (48000.0, input, blockSize, [&] (int start) {
                return start < 4 * blockSize ? first : badBlocks (start) ? damaged : second;
            });
            const auto expected = renderFresh (48000.0, input, blockSize, [&] (int start) {
                return start < 4 * blockSize ? first : badBlocks (start) ? mended : second;
            });

            ASSERT_TRUE (isFiniteFrom (out, 0));
            EXPECT_TRUE (out == expected);
        }
    }
}

TEST (HostileInput, AnUnpreparedEngineWritesSilenceAndPreparesAsUsualLater)
{
    const auto params = paramsForOpening (0.5f, 0.5f);
    ReverbEngine engine;
    engine.setParameters (params);

    StereoSignal block = makeNoiseBurst (blockSize, blockSize, 9);
    block.left[5] = notANumber;
    block.right[6] = infinity;
    {
        const juce::ScopedNoDenormals noDenormals;
        engine.process (block.left.data(), block.right.data(), blockSize);
    }
    EXPECT_TRUE (block == (StereoSignal { std::vector<float> (blockSize, 0.0f), std::vector<float> (blockSize, 0.0f) }));

    // Nothing of that call is left: prepared now, the engine renders what a fresh one does.
    engine.prepare (48000.0);
    const auto input = makeNoiseBurst (8 * blockSize, 2 * blockSize, 10);
    const auto constant = [params] (int) { return params; };
    EXPECT_TRUE (renderThrough (engine, input, blockSize, constant) == renderFresh (48000.0, input, blockSize, constant));
}
