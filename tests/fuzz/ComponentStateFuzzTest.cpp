// Any bytes as the state a host hands to the built module's audio component (setState),
// the framework's private trailer included, then to its edit controller
// (setComponentState), through the SDK's interfaces only, as a host does.

#include "FuzzCheck.h"
#include "LoadedModule.h"

#include "common/ComponentAndController.h"
#include "common/MemoryStream.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <array>
#include <cmath>
#include <vector>

using namespace Steinberg;

namespace
{
// Feeds arbitrary bytes to a fresh plug-in instance as a saved state, to the component first and
// then to the controller, and checks three things. Every parameter value the controller reports
// must be finite and within 0 to 1. Saving and restoring into a second instance must give back the
// same values and the same bytes. One 512-sample stereo block must process to finite output. The
// factory is fetched once at initialisation and shared by every Instance, and any failed check
// aborts through fuzzCheck.
IPluginFactory* factory = nullptr;

// One plug-in instance as a host holds it: the component and the controller, initialised
// and connected.
struct Instance : ComponentAndController
{
    Instance() : ComponentAndController (*factory, LoadedModule::asFid (LoadedModule::componentCid),
                                                LoadedModule::asFid (LoadedModule::controllerCid))
    {
        fuzzCheck (component != nullptr && controller != nullptr, "the module creates a component and a controller");
        fuzzCheck (isConnected(), "component and controller connect");
    }

    // The host's restore: the component first, then the controller with the same data.
    void restore (MemoryStream& state)
    {
        // Each reader starts from the beginning: the component's read moves the stream position,
        // so without the second rewind the controller would see only what the component left
        // unread.
        state.rewind();
        component->setState (&state);
        state.rewind();
        controller->setComponentState (&state);
    }

    MemoryStream save()
    {
        MemoryStream state;
        fuzzCheck (component->getState (&state) == kResultOk, "the component saves its state");
        return state;
    }

    std::vector<Vst::ParamValue> normalisedValues()
    {
        std::vector<Vst::ParamValue> values;

        // Values are collected in the controller's listing order, so checkRoundTrip compares them
        // index by index, and a different parameter count also fails the comparison.
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            fuzzCheck (controller->getParameterInfo (i, info) == kResultOk, "every listed parameter has its information");
            values.push_back (controller->getParamNormalized (info.id));
        }

        return values;
    }
};

void checkParameters (Instance& instance)
{
    const auto values = instance.normalisedValues();
    fuzzCheck (! values.empty(), "the controller lists the parameters");

    for (auto value : values)
        fuzzCheck (std::isfinite (value) && value >= 0.0 && value <= 1.0, "every parameter value is finite and in 0 to 1");
}

// The saved state restores, in a new instance, to the same values, and that instance saves
// the same bytes.
void checkRoundTrip (Instance& instance)
{
    auto saved = instance.save();

    // The state comes from a fresh instance, so the comparison cannot pass just because the
    // restored instance kept earlier values.
    Instance restored;
    restored.restore (saved);

    fuzzCheck (restored.normalisedValues() == instance.normalisedValues(), "a saved state restores the values it was saved with");
    // The second save comes from the restored instance, so the byte comparison fails whenever
    // restoring loses or changes anything the component writes.
    fuzzCheck (restored.save().bytes == saved.bytes, "a restored state saves the same bytes again");
}

void checkProcessedBlock (Instance& instance)
{
    constexpr int blockSize = 512;

    auto* processor = queryInterface<Vst::IAudioProcessor> (instance.component, Vst::IAudioProcessor_iid);
    fuzzCheck (processor != nullptr, "the component is an audio processor");

    // Processing is set up before the buses and the component are activated, and processing starts
    // last, in the order a host follows.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, 48000.0 };
    processor->setupProcessing (setup);
    instance.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    instance.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    instance.component->setActive (true);
    processor->setProcessing (true);

    std::array<std::vector<float>, 4> channels;
    // A fixed seed gives every run the same block, so only the restored state varies between
    // inputs.
    uint32_t seed = 9;

    for (auto& channel : channels)
        for (int i = 0; i < blockSize; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits of the seed divided by 2^24 lie in [0, 1); after subtracting 0.5, a
            // seed whose top bits are all set gives just under 0.5.
            channel.push_back ((float) (seed >> 8) / 16777216.0f - 0.5f);
        }

    float* inputs[] { channels[0].data(), channels[1].data() };
    float* outputs[] { channels[2].data(), channels[3].data() };

    Vst::AudioBusBuffers inputBus {};
    inputBus.numChannels = 2;
    inputBus.channelBuffers32 = inputs;

    Vst::AudioBusBuffers outputBus {};
    outputBus.numChannels = 2;
    outputBus.channelBuffers32 = outputs;

    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = blockSize;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;

    fuzzCheck (processor->process (data) == kResultOk, "the component processes a block");

    for (auto* channel : outputs)
        for (int i = 0; i < blockSize; ++i)
            fuzzCheck (std::isfinite (channel[i]), "a processed block is finite");

    // Teardown runs in reverse order, and release drops the reference that queryInterface added.
    processor->setProcessing (false);
    instance.component->setActive (false);
    processor->release();
}
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Every Instance built in LLVMFuzzerTestOneInput creates its component and controller from
    // this factory.
    factory = LoadedModule::factory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const unsigned char* data, size_t size)
{
    // The stream holds the raw input bytes, including any trailer the framework would expect.
    MemoryStream state (data, size);

    Instance instance;
    instance.restore (state);

    checkParameters (instance);
    checkRoundTrip (instance);
    checkProcessedBlock (instance);
    return 0;
}
