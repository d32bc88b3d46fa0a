// The framework's Bypass parameter through the built module. Bypassed, the host hears its
// input as processing lays it out (a mono input on both sides), bit for bit, and never a
// sample that is not finite.

#include "ProcessingInstance.h"

#include "common/HostBlocks.h"

#include <gtest/gtest.h>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <limits>
#include <vector>

using namespace Steinberg;

namespace
{
constexpr Vst::ParamID bypassId = 0x62797073;   // "byps"
constexpr int32 blockSize = 256;

// A host turns Bypass on through the edit controller, or as a change that comes with a block.
enum class BypassedThrough { controller, blockChanges };

// An activated instance with a mono or stereo input, bypassed the given way.
struct BypassedInstance : ProcessingInstance
{
    BypassedInstance (int inputChannels, BypassedThrough way) : ProcessingInstance (blockSize, inputChannels)
    {
        if (processor == nullptr)
            return;

        activate();

        if (way == BypassedThrough::controller)
            EXPECT_EQ (controller->setParamNormalized (bypassId, 1.0), kResultOk);
        else
            changes.add (bypassId, 0, 1.0);
    }

    // The next block; the host's changes, if any, come with the first.
    Channels run (const Channels& input)
    {
        auto out = ProcessingInstance::run (input, changes.empty() ? nullptr : &changes);
        changes = {};
        return out;
    }

    BlockParameterChanges changes;
};

// What the host should hear: each output the input that feeds it, a mono input on both sides.
Channels asBothSides (const Channels& input)
{
    return input.size() == 1 ? Channels { input[0], input[0] } : input;
}
}

TEST (Bypass, AMonoInputReachesBothOutputsAndAStereoOnePassesUnchanged)
{
    for (int inputChannels : { 1, 2 })
    {
        for (auto way : { BypassedThrough::controller, BypassedThrough::blockChanges })
        {
            SCOPED_TRACE (testing::Message() << inputChannels << " input channel(s), bypassed through the "
                                             << (way == BypassedThrough::controller ? "controller" : "block's changes"));
            BypassedInstance instance (inputChannels, way);
            ASSERT_NE (instance.processor, nullptr);

            for (uint32_t seed = 1; seed <= 3; ++seed)
            {
                const auto input = noise (inputChannels, blockSize, seed);
                EXPECT_EQ (instance.run (input), asBothSides (input)) << "block " << seed;
            }
        }
    }
}

// A non-finite sample would poison everything after the plug-in: it leaves as silence, as it
// does while processing, and every other sample of the block passes unchanged.
TEST (Bypass, ANonFiniteInputSampleLeavesAsSilenceAndTheRestPassesUnchanged)
{
    constexpr float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity() };
    constexpr int positions[] = { 0, blockSize / 2, blockSize - 1 };

    for (int inputChannels : { 1, 2 })
    {
        BypassedInstance instance (inputChannels, BypassedThrough::controller);
        ASSERT_NE (instance.processor, nullptr);
        uint32_t seed = 1;

        for (int channel = 0; channel < inputChannels; ++channel)
        {
            for (float value : values)
            {
                for (int position : positions)
                {
                    SCOPED_TRACE (testing::Message() << inputChannels << " input channel(s): " << value << " at sample "
                                                     << position << " of channel " << channel);
                    auto input = noise (inputChannels, blockSize, seed++);
                    auto expected = input;
                    input[(size_t) channel][(size_t) position] = value;
                    expected[(size_t) channel][(size_t) position] = 0.0f;

                    EXPECT_EQ (instance.run (input), asBothSides (expected));
                }
            }
        }
    }
}
