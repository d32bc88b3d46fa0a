#include "EngineTestSupport.h"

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

TEST (HostileInput, NonFiniteInputSamplesReachTheReverberationAsSilence)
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

                // The same input with those frames silent in both channels: the wet signal
                // must be this one's at every sample, and so the output too, but for the
                // hostile frames' own dry part.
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

                for (int i : at)
                    out.left[(size_t) i] = out.right[(size_t) i] = expected.left[(size_t) i] = expected.right[(size_t) i] = 0.0f;

                EXPECT_TRUE (out == expected);
            }
}

TEST (HostileInput, AnOverflowInsideTheNetworkIsClearedByTheEndOfItsBlock)
{
    // Finite frames so large that the stages, the shelves or the interpolation overflow
    // on them, at once or when the lines give them back. Whichever block first shows a
    // non-finite sample, the next one is finite again and the reverberation goes on.
    const struct { const char* name; float left, right; } frames[] = {
        { "FLT_MAX left", largest, 0.0f },
        { "-3e38 right", 0.0f, -3.0e38f },
        { "1e38 both", 1.0e38f, 1.0e38f },
        { "1e37 both", 1.0e37f, 1.0e37f },
    };

    bool anyOverflowed = false;

    for (const auto& setting : settings())
        for (const auto& frame : frames)
        {
            SCOPED_TRACE (std::string (setting.name) + ", " + frame.name);

            // Long enough for the pre-delay to give the frames back and the tail to go on.
            StereoSignal input = busyInput (60);
            for (int i : { 3 * blockSize + 31, 3 * blockSize + 32 })
            {
                input.left[(size_t) i] = frame.left;
                input.right[(size_t) i] = frame.right;
            }

            const auto out = renderFresh (48000.0, input, blockSize, setting.params);

            size_t firstBad = out.left.size();
            for (size_t i = 0; i < out.left.size() && firstBad == out.left.size(); ++i)
                if (! std::isfinite (out.left[i]) || ! std::isfinite (out.right[i]))
                    firstBad = i;

            if (firstBad < out.left.size())
            {
                anyOverflowed = true;
                const size_t nextBlock = (firstBad / blockSize + 1) * blockSize;
                ASSERT_LT (nextBlock + 8 * blockSize, out.left.size());
                EXPECT_TRUE (isFiniteFrom (out, nextBlock)) << "non-finite from sample " << firstBad;
                EXPECT_GT (energy (out.left, nextBlock + 8 * blockSize), 0.0);
            }
        }

    // Otherwise the cases would prove nothing about the clearing.
    EXPECT_TRUE (anyOverflowed);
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
