#pragma once

#include "ModuleInstance.h"

#include "common/HostBlocks.h"

#include <gtest/gtest.h>

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <cstdint>
#include <vector>

// The host's channels of one block, each a vector of samples.
using Channels = std::vector<std::vector<float>>;

// Uniform noise within ±0.25, the same for the same seed.
inline Channels noise (int numChannels, int numSamples, uint32_t seed = 1)
{
    Channels channels ((size_t) numChannels, std::vector<float> ((size_t) numSamples));

    for (auto& channel : channels)
        for (auto& sample : channel)
        {
            seed = seed * 1664525u + 1013904223u;
            sample = (float) (seed >> 8) / 16777216.0f * 0.5f - 0.25f;
        }

    return channels;
}

inline Channels filled (int numChannels, int numSamples, float value)
{
    return Channels ((size_t) numChannels, std::vector<float> ((size_t) numSamples, value));
}

// An instance as a host drives it: the input bus arranged mono or stereo, a processing setup
// at 48 kHz with the given maximum unless told otherwise, then activated on request.
struct ProcessingInstance : ModuleInstance
{
    explicit ProcessingInstance (Steinberg::int32 maxBlock, int inputChannels = 2, bool setUp = true)
    {
        using namespace Steinberg;

        processor = queryInterface<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);

        if (processor == nullptr)
            return;

        Vst::SpeakerArrangement in = inputChannels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
        Vst::SpeakerArrangement out = Vst::SpeakerArr::kStereo;
        EXPECT_EQ (processor->setBusArrangements (&in, 1, &out, 1), kResultTrue);

        if (setUp)
            EXPECT_EQ (setup (48000.0, maxBlock), kResultOk);
    }

    ~ProcessingInstance()
    {
        if (processor == nullptr)
            return;

        if (active)
        {
            processor->setProcessing (false);
            component->setActive (false);
        }

        processor->release();
    }

    Steinberg::tresult setup (double rate, Steinberg::int32 maxBlock, Steinberg::int32 sampleSize = Steinberg::Vst::kSample32)
    {
        Steinberg::Vst::ProcessSetup setup { Steinberg::Vst::kRealtime, sampleSize, maxBlock, rate };
        return processor->setupProcessing (setup);
    }

    void activate()
    {
        using namespace Steinberg;

        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        component->setActive (true);
        processor->setProcessing (true);
        active = true;
    }

    // The next block of `numSamples` frames of the given input, as the host sends it.
    Channels run (const Channels& input, Steinberg::Vst::IParameterChanges* changes = nullptr)
    {
        auto in = input;
        auto out = filled (2, (int) input[0].size(), 0.0f);
        EXPECT_EQ ((HostBlock { in, out, 0, (Steinberg::int32) input[0].size(), changes }.process (*processor)),
                   Steinberg::kResultOk);
        return out;
    }

    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    bool active = false;
};
