#pragma once

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <algorithm>
#include <deque>
#include <vector>

// What a host hands a VST3 audio processor with each block, built the way a host builds it:
// the parameter changes of the block and the block itself over the host's own channels.

// The parameter changes of one block: any number of queues, each with any number of points,
// in the order they were added, by the host (add) or by the plug-in (as a block's output
// changes). The reference counts only let the module take and drop its references; the object
// lives on the stack of one test or check.
class BlockParameterChanges : public Steinberg::Vst::IParameterChanges
{
public:
    void add (Steinberg::Vst::ParamID id, Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value)
    {
        Steinberg::int32 index = 0;
        addParameterData (id, index)->addPoint (sampleOffset, value, index);
    }

    bool empty() const { return queues.empty(); }

    // Calls `visit (id, sampleOffset, value)` for every point of every queue.
    template <typename Visit>
    void forEachPoint (Visit&& visit) const
    {
        for (const auto& queue : queues)
            for (const auto& point : queue.points)
                visit (queue.id, point.sampleOffset, point.value);
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override { *obj = nullptr; return Steinberg::kNoInterface; }
    Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return (Steinberg::int32) queues.size(); }

    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? &queues[(size_t) index] : nullptr;
    }

    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id, Steinberg::int32& index) override
    {
        auto queue = std::find_if (queues.begin(), queues.end(), [id] (const Queue& q) { return q.id == id; });

        if (queue == queues.end())
            queue = queues.insert (queues.end(), Queue { id });

        index = (Steinberg::int32) (queue - queues.begin());
        return &*queue;
    }

private:
    struct Point
    {
        Steinberg::int32 sampleOffset;
        Steinberg::Vst::ParamValue value;
    };

    struct Queue : Steinberg::Vst::IParamValueQueue
    {
        explicit Queue (Steinberg::Vst::ParamID i) : id (i) {}

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override { *obj = nullptr; return Steinberg::kNoInterface; }
        Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return (Steinberg::int32) points.size(); }

        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset, Steinberg::Vst::ParamValue& value) override
        {
            if (index < 0 || index >= getPointCount())
                return Steinberg::kResultFalse;

            sampleOffset = points[(size_t) index].sampleOffset;
            value = points[(size_t) index].value;
            return Steinberg::kResultTrue;
        }

        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value, Steinberg::int32& index) override
        {
            index = getPointCount();
            points.push_back ({ sampleOffset, value });
            return Steinberg::kResultTrue;
        }

        Steinberg::Vst::ParamID id;
        std::vector<Point> points;
    };

    std::deque<Queue> queues;   // a queue handed out stays where it is as others are added
};

// A block over the host's channels: one input bus and one output bus of 32-bit samples, each
// channel a vector the host owns. `start` and `numSamples` pick the part of the channels sent,
// as a host sends one part of a longer buffer after another.
struct HostBlock
{
    std::vector<std::vector<float>>& inputs;
    std::vector<std::vector<float>>& outputs;
    Steinberg::int32 start = 0;
    Steinberg::int32 numSamples = 0;
    Steinberg::Vst::IParameterChanges* changes = nullptr;

    Steinberg::tresult process (Steinberg::Vst::IAudioProcessor& processor) const
    {
        std::vector<float*> in, out;

        for (auto& channel : inputs)
            in.push_back (channel.data() + start);

        for (auto& channel : outputs)
            out.push_back (channel.data() + start);

        Steinberg::Vst::AudioBusBuffers inputBus {}, outputBus {};
        inputBus.numChannels = (Steinberg::int32) in.size();
        inputBus.channelBuffers32 = in.data();
        outputBus.numChannels = (Steinberg::int32) out.size();
        outputBus.channelBuffers32 = out.data();

        Steinberg::Vst::ProcessData data {};
        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = numSamples;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inputBus;
        data.outputs = &outputBus;
        data.inputParameterChanges = changes;
        return processor.process (data);
    }
};

// An instance started as a host starts one before its first block: a real-time setup of 32-bit
// blocks at 48 kHz, both stereo buses on, active and processing. Whether every step before
// processing was accepted.
inline bool startProcessing (Steinberg::Vst::IComponent& component, Steinberg::Vst::IAudioProcessor& processor,
                             Steinberg::int32 maxBlock)
{
    using namespace Steinberg;

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlock, 48000.0 };
    const bool started = processor.setupProcessing (setup) == kResultOk
                      && component.activateBus (Vst::kAudio, Vst::kInput, 0, true) == kResultTrue
                      && component.activateBus (Vst::kAudio, Vst::kOutput, 0, true) == kResultTrue
                      && component.setActive (true) == kResultOk;
    processor.setProcessing (true);
    return started;
}

inline void stopProcessing (Steinberg::Vst::IComponent& component, Steinberg::Vst::IAudioProcessor& processor)
{
    processor.setProcessing (false);
    component.setActive (false);
}
