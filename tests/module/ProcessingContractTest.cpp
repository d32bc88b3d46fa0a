// The module's audio processor against a host that breaks the processing contract: blocks
// longer than it announced, setups no host should send, process calls with impossible
// counts or the wrong sample size, bus arrangements it cannot take. Each must be absorbed
// or refused, and every valid call must sound as it did.

#include "ProcessingInstance.h"

#include "common/BlockLoop.h"
#include "common/HostBlocks.h"

#include <gtest/gtest.h>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

using namespace Steinberg;

namespace
{
// True only when every sample of every channel equals value exactly; an empty list of channels, or
// empty channels, also gives true, as std::all_of does on an empty range.
bool allEqualTo (const Channels& channels, float value)
{
    return std::all_of (channels.begin(), channels.end(), [value] (const auto& channel)
    {
        return std::all_of (channel.begin(), channel.end(), [value] (float s) { return s == value; });
    });
}

// A failed lookup is recorded as a test failure but does not stop the test; the id returned then
// stays 0, as the value-initialized info holds.
Vst::ParamID parameterId (Vst::IEditController& controller, int32 index)
{
    Vst::ParameterInfo info {};
    EXPECT_EQ (controller.getParameterInfo (index, info), kResultOk);
    return info.id;
}
}

// 512 announced, a longer block sent: before, the scratch buffers overflowed (heap overflow at
// 521, an abort at 600, a crash from 1024). The block must sound exactly as its slices of at
// most 512 would had the host sent them, its automation applied once, as for one block.
TEST (ProcessingContract, ABlockLongerThanTheAnnouncedMaximumSoundsLikeItsSlices)
{
    // Every length tried below is longer than this, from just over it (521) to sixteen times it
    // (8192).
    constexpr int32 announced = 512;

    for (int inputChannels : { 2, 1 })
    {
        for (int32 length : { 521, 600, 1024, 8192 })
        {
            SCOPED_TRACE (testing::Message() << inputChannels << " input channel(s), " << length << " samples");
            // Both instances are built alike; whole gets the long block in one call, sliced gets
            // it cut into pieces of at most the announced maximum.
            ProcessingInstance whole (announced, inputChannels), sliced (announced, inputChannels);
            ASSERT_NE (whole.processor, nullptr);
            ASSERT_NE (sliced.processor, nullptr);
            whole.activate();
            sliced.activate();

            // The second Opening point sits at offset 500, below 512, so in the sliced run it
            // falls in the first slice too.
            BlockParameterChanges changes;
            changes.add (parameterId (*whole.controller, 1), 0, 0.3);     // Mix
            changes.add (parameterId (*whole.controller, 0), 0, 0.2);     // Opening, moved twice:
            changes.add (parameterId (*whole.controller, 0), 500, 0.8);   // the last point counts

            auto input = noise (inputChannels, length);
            auto wholeOut = filled (2, length, 0.0f), slicedOut = filled (2, length, 0.0f);

            EXPECT_EQ ((HostBlock { input, wholeOut, 0, length, &changes }.process (*whole.processor)), kResultOk);

            forEachBlock (length, announced, [&] (int start, int numSamples)
            {
                // Only the first slice carries the changes, so the automation reaches the sliced
                // instance once, as it reaches the whole one in its single call.
                HostBlock slice { input, slicedOut, start, numSamples, start == 0 ? &changes : nullptr };
                EXPECT_EQ (slice.process (*sliced.processor), kResultOk);
            });

            // Exact float equality: any difference in any sample fails.
            EXPECT_EQ (wholeOut, slicedOut);
            // Both outputs start at zero, so two runs that left the tail unwritten would still
            // compare equal; the last 8 samples of channel 0 must therefore carry sound.
            const Channels end { std::vector<float> (wholeOut[0].end() - 8, wholeOut[0].end()) };
            EXPECT_FALSE (allEqualTo (end, 0.0f)) << "the block's end sounds too";

            // And both instances go on from the same state.
            const auto next = noise (inputChannels, announced, 7);
            // A further block of the announced size shows that the internal state after the long
            // block equals the state after its slices.
            EXPECT_EQ (whole.run (next), sliced.run (next));
        }
    }
}

TEST (ProcessingContract, SetupsNoHostShouldSendAreRefusedAndThePreviousOneStays)
{
    // NaN and both infinities are sent as rates.
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    struct Case { const char* name; double rate; int32 maxBlock; };

    // Each case has one value outside the accepted range while the other is ordinary; the limits
    // that are accepted are tried at the end.
    const Case cases[] = {
        { "rate 0",                0.0,       256 },
        { "negative rate",         -48000.0,  256 },
        { "rate NaN",              nan,       256 },
        { "rate +Inf",             inf,       256 },
        { "rate -Inf",             -inf,      256 },
        { "rate of 10 Hz",         10.0,      256 },
        { "rate of 1 GHz",         1.0e9,     256 },
        { "maximum 0",             48000.0,   0 },
        { "maximum -5",            48000.0,   -5 },
        { "maximum of 2^21",       48000.0,   1 << 21 },
        { "maximum INT32_MAX",     48000.0,   std::numeric_limits<int32>::max() },
    };

    ProcessingInstance reference (256), hostile (256);
    ASSERT_NE (hostile.processor, nullptr);

    // After every refusal the tail must still match the first setup, so a refused setup has
    // changed nothing that the tail reflects.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (hostile.setup (c.rate, c.maxBlock), kResultFalse);
        EXPECT_EQ (hostile.processor->getTailSamples(), 2880000u) << "60 s at the 48 kHz set up before";
    }

    // 64-bit samples are not offered, so a setup asking for them is refused too.
    EXPECT_EQ (hostile.setup (48000.0, 256, Vst::kSample64), kResultFalse);

    // Only now are both activated, so the hostile instance runs with whatever the refusals left
    // behind.
    reference.activate();
    hostile.activate();

    for (uint32 block = 0; block < 4; ++block)
    {
        const auto input = noise (2, 256, block + 1);
        const auto out = hostile.run (input);
        // The reference never received a bad setup, so matching it block by block proves the
        // refusals left no trace.
        EXPECT_EQ (out, reference.run (input));
        // Two silent outputs would also match, so the output must also be shown to carry sound.
        EXPECT_FALSE (allEqualTo (out, 0.0f));
    }

    // The ends of the accepted ranges are taken.
    ProcessingInstance edges (256, 2, false);

    // 1000 Hz and 1536000 Hz with a maximum of 2^20 are accepted, while 10 Hz, 1 GHz and 2^21
    // above were refused.
    for (double rate : { 1000.0, 1536000.0 })
        EXPECT_EQ (edges.setup (rate, 1 << 20), kResultOk) << rate;

    // A maximum of 1 is taken, while 0 was refused.
    EXPECT_EQ (edges.setup (48000.0, 1), kResultOk);
}

TEST (ProcessingContract, WithoutAnAcceptedSetupBlocksAreSilent)
{
    // A refused setup must leave the instance as silent as one never set up.
    for (bool triedRefusedSetups : { false, true })
    {
        SCOPED_TRACE (triedRefusedSetups ? "after refused setups" : "never set up");
        ProcessingInstance instance (256, 2, false);
        ASSERT_NE (instance.processor, nullptr);

        if (triedRefusedSetups)
        {
            EXPECT_EQ (instance.setup (0.0, 256), kResultFalse);
            EXPECT_EQ (instance.setup (48000.0, -5), kResultFalse);
        }

        instance.activate();
        auto input = noise (2, 256);
        // The output is filled with 1.0 first, so zeros afterwards prove the processor wrote
        // silence rather than leaving the buffer alone.
        auto output = filled (2, 256, 1.0f);
        // The block is still accepted; it is only silent.
        EXPECT_EQ ((HostBlock { input, output, 0, 256 }.process (*instance.processor)), kResultOk);
        EXPECT_TRUE (allEqualTo (output, 0.0f));
    }
}

// Each call is refused with kInvalidArgument before anything is applied or written: the host's
// outputs keep what they held, and the next valid block sounds as if the call never came.
TEST (ProcessingContract, ProcessCallsOutsideTheContractAreRefused)
{
    constexpr int32 blockSize = 256;
    // A value distinct from silence, so an output the processor wrote zeros into can be told from
    // one it never touched.
    constexpr float untouched = 7.0f;

    // ProcessData is built by hand here so each case can spoil one field. The pointer arrays point
    // into this object's own vectors, so a Block is only used in place; a copy would keep pointing
    // at the original's data.
    struct Block
    {
        Channels in = noise (2, blockSize, 3), out = filled (2, blockSize, untouched);
        std::vector<double> in64 = std::vector<double> (blockSize, 0.5), out64 = std::vector<double> (blockSize, untouched);
        float* inPointers[2] = { in[0].data(), in[1].data() };
        float* outPointers[2] = { out[0].data(), out[1].data() };
        // Both 64-bit channels share one vector on each side.
        double* inPointers64[2] = { in64.data(), in64.data() };
        double* outPointers64[2] = { out64.data(), out64.data() };
        Vst::AudioBusBuffers inputBus {}, outputBus {};
        Vst::ProcessData data {};

        Block()
        {
            inputBus.numChannels = outputBus.numChannels = 2;
            inputBus.channelBuffers32 = inPointers;
            outputBus.channelBuffers32 = outPointers;
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = blockSize;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &inputBus;
            data.outputs = &outputBus;
        }
    };

    // Each case changes just one field of an otherwise valid 32-bit block.
    struct Case { const char* name; std::function<void (Block&)> spoil; };

    const Case cases[] = {
        { "sample count -5",                 [] (Block& b) { b.data.numSamples = -5; } },
        { "64-bit buffers, 32-bit set up",   [] (Block& b) {
              b.data.symbolicSampleSize = Vst::kSample64;
              b.inputBus.channelBuffers64 = b.inPointers64;
              // In the SDK the 32- and 64-bit channel pointers share a union, so this replaces the
              // 32-bit pointers.
              b.outputBus.channelBuffers64 = b.outPointers64; } },
        { "input buses without their array", [] (Block& b) { b.data.inputs = nullptr; } },
        { "output buses without their array", [] (Block& b) { b.data.outputs = nullptr; } },
        { "bus count -1",                    [] (Block& b) { b.data.numOutputs = -1; } },
        { "channel count -2",                [] (Block& b) { b.outputBus.numChannels = -2; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh pair for each case, so no earlier case can leak into this one.
        ProcessingInstance reference (blockSize), hostile (blockSize);
        ASSERT_NE (hostile.processor, nullptr);
        reference.activate();
        hostile.activate();

        const auto first = noise (2, blockSize, 1);
        // One valid block first, so the bad call meets an instance that has already processed
        // sound.
        EXPECT_EQ (hostile.run (first), reference.run (first));

        Block block;
        c.spoil (block);
        EXPECT_EQ (hostile.processor->process (block.data), kInvalidArgument);
        EXPECT_TRUE (allEqualTo (block.out, untouched));
        // The 64-bit buffers must keep the sentinel as well, even in the case that hands them to
        // the processor.
        EXPECT_TRUE (std::all_of (block.out64.begin(), block.out64.end(), [] (double s) { return s == untouched; }));

        // Blocks 2 and 3 must still match the reference, which never saw the bad call.
        for (uint32 next = 2; next < 4; ++next)
        {
            const auto input = noise (2, blockSize, next);
            EXPECT_EQ (hostile.run (input), reference.run (input));
        }
    }
}

TEST (ProcessingContract, BusArrangementsOutsideTheContractAreRefused)
{
    ProcessingInstance instance (256, 1);
    ASSERT_NE (instance.processor, nullptr);

    // Three entries, so a count of up to 3 reads only valid arrangements.
    Vst::SpeakerArrangement stereo[3] = { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo };

    struct Case { const char* name; Vst::SpeakerArrangement* in; int32 numIns; Vst::SpeakerArrangement* out; int32 numOuts; tresult result; };

    // Too many buses is answered with kResultFalse; a null array with a nonzero count, or a
    // negative count, is answered with kInvalidArgument.
    const Case cases[] = {
        { "three buses each way",      stereo,  3,  stereo,  3, kResultFalse },
        { "three input buses",         stereo,  3,  stereo,  1, kResultFalse },
        { "null inputs, count 1",      nullptr, 1,  stereo,  1, kInvalidArgument },
        { "null outputs, count 1",     stereo,  1,  nullptr, 1, kInvalidArgument },
        { "negative input count",      stereo,  -1, stereo,  1, kInvalidArgument },
    };

    // The same instance serves every case, so each check also sees what all earlier refusals left.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (instance.processor->setBusArrangements (c.in, c.numIns, c.out, c.numOuts), c.result);

        // The mono input arranged before stays.
        Vst::SpeakerArrangement arrangement = 0;
        ASSERT_EQ (instance.processor->getBusArrangement (Vst::kInput, 0, arrangement), kResultTrue);
        EXPECT_EQ (arrangement, Vst::SpeakerArr::kMono);
    }
}
