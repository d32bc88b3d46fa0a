// Any bytes as a program of host calls to one instance of the built module, through the SDK's
// interfaces only, as a careless host makes them: processing setups with any rate, maximum
// and sample size, activation, bus arrangements, blocks of up to four times the announced
// maximum with missing buffers, too few channels and silence flags, parameter changes with
// many points, unknown IDs and values out of range, value texts, and saved states restored
// between blocks. After every block each output sample must be finite, and after every step
// each parameter value the host can see must be finite and in 0 to 1.

#include "FuzzCheck.h"
#include "LoadedModule.h"

#include "common/ComponentAndController.h"
#include "common/HostBlocks.h"
#include "common/MemoryStream.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace Steinberg;

namespace
{
IPluginFactory* factory = nullptr;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The fuzz bytes, read front to back; past their end every read gives 0. Every read is a
// statement of its own, so that each compiler reads a program the same way.
class Program
{
public:
    Program (const uint8_t* d, size_t s) : data (d), size (s) {}

    bool done() const { return size == 0; }

    uint8_t byte()
    {
        if (size == 0)
            return 0;

        --size;
        return *data++;
    }

    uint32_t u16()
    {
        const uint32_t low = byte();
        return low | (uint32_t) byte() << 8;
    }

    template <typename T, size_t N>
    T pick (const T (&options)[N]) { return options[byte() % N]; }

    // A normalised value as hosts send them, and as they should not.
    double value() { return byte() < 200 ? u16() / 65535.0 : pick ({ -1.0, 2.0, 1.0e300, -1.0e300, nan, inf, -inf }); }

private:
    const uint8_t* data;
    size_t size;
};

// One instance as a host holds it, with the host's view of its parameters.
struct Instance : ComponentAndController
{
    Instance() : ComponentAndController (*factory, LoadedModule::asFid (LoadedModule::componentCid),
                                                LoadedModule::asFid (LoadedModule::controllerCid))
    {
        fuzzCheck (component != nullptr && controller != nullptr && isConnected(), "the module creates a connected instance");
        processor = queryInterface<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
        fuzzCheck (processor != nullptr, "the component is an audio processor");

        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            fuzzCheck (controller->getParameterInfo (i, info) == kResultOk, "every listed parameter has its information");
            ids.push_back (info.id);
        }
    }

    ~Instance()
    {
        if (active)
        {
            processor->setProcessing (false);
            component->setActive (false);
        }

        processor->release();
    }

    Vst::ParamID anyId (Program& program)
    {
        const auto choice = program.byte();
        return choice < 230 ? ids[choice % ids.size()] : (Vst::ParamID) program.u16() * 77773u;
    }

    Vst::IAudioProcessor* processor = nullptr;
    std::vector<Vst::ParamID> ids;
    int32 announcedMaximum = 1024;   // the framework's own until a setup is accepted
    bool active = false;

    // What one input may cost: each activation prepares the engine for the rate (tens of MB
    // at the highest), each sample is processed. Beyond these, a program adds time, not reach.
    int activationsLeft = 3;
    int64_t samplesLeft = 1 << 14;
    std::vector<MemoryStream> savedStates;
};

void checkParameters (Instance& instance)
{
    for (auto id : instance.ids)
    {
        const auto value = instance.controller->getParamNormalized (id);
        fuzzCheck (std::isfinite (value) && value >= 0.0 && value <= 1.0, "every parameter value is finite and in 0 to 1");
    }
}

void setup (Instance& instance, Program& program)
{
    // Accepted rates up to 192 kHz and maxima up to 2^16 only: preparing for the largest accepted
    // ones clears tens of MB, which under the fuzzer's instrumentation takes seconds and finds
    // nothing more (the module tests set them up).
    const double rates[] = { 44100.0, 48000.0, 96000.0, 8000.0, 192000.0, 22050.0, 1000.0, 999.0,
                             1536001.0, 2.0e6, 0.0, -48000.0, 1.0e-300, 1.0e300, nan, inf, -inf };
    const int32 maxima[] = { 512, 64, 1, 0, -5, 4096, 1 << 16, (1 << 20) + 1, std::numeric_limits<int32>::max(),
                             std::numeric_limits<int32>::min() };

    Vst::ProcessSetup setup {};
    setup.processMode = program.pick ({ Vst::kRealtime, Vst::kPrefetch, Vst::kOffline });
    setup.symbolicSampleSize = program.byte() < 230 ? Vst::kSample32 : Vst::kSample64;
    setup.sampleRate = program.pick (rates);
    setup.maxSamplesPerBlock = program.byte() < 128 ? (int32) (program.u16() % 2048) : program.pick (maxima);

    // The accepted maximum is what a careless host may then exceed.
    if (instance.processor->setupProcessing (setup) == kResultOk)
        instance.announcedMaximum = setup.maxSamplesPerBlock;
}

void activate (Instance& instance, Program& program)
{
    const bool on = (program.byte() & 1) != 0 && instance.activationsLeft > 0;
    instance.activationsLeft -= on ? 1 : 0;

    for (auto direction : { Vst::kInput, Vst::kOutput })
        instance.component->activateBus (Vst::kAudio, direction, 0, program.byte() < 220);

    instance.component->setActive (on);
    instance.processor->setProcessing (on);
    instance.active = on;
}

void arrange (Instance& instance, Program& program)
{
    const Vst::SpeakerArrangement arrangements[] = { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono, Vst::SpeakerArr::kEmpty,
                                                     Vst::SpeakerArr::k51, (Vst::SpeakerArrangement) program.u16() };
    std::array<Vst::SpeakerArrangement, 3> in {}, out {};

    for (auto* side : { &in, &out })
        for (auto& arrangement : *side)
            arrangement = program.pick (arrangements);

    const int32 counts[] = { 1, 1, 0, 2, 3, -1 };
    const auto numIns = program.pick (counts), numOuts = program.pick (counts);
    const bool nullArrays = program.byte() > 240;
    instance.processor->setBusArrangements (nullArrays ? nullptr : in.data(), numIns, nullArrays ? nullptr : out.data(), numOuts);
}

// Input samples: noise at any level, with now and then a non-finite one. Finite samples stay
// below 1e30: the engine's guard for larger ones lands with its own fix.
float inputSample (Program& program, float level)
{
    const auto b = program.byte();

    if (b > 250)
        return program.pick ({ std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity() });

    return ((float) b / 125.0f - 1.0f) * level;
}

void block (Instance& instance, Program& program)
{
    // Up to four times what the host announced, within what is left of the input's budget.
    const auto limit = std::min (4 * (int64_t) std::max<int32> (1, instance.announcedMaximum),
                                 std::min<int64_t> (instance.samplesLeft, 32768));
    const auto choice = program.byte();
    const int32 numSamples = choice < 8 ? -(int32) choice : (int32) (program.u16() % (limit + 1));
    const auto length = (size_t) std::max (0, numSamples);
    instance.samplesLeft -= (int64_t) length;

    const int numInputChannels = program.byte() % 4, numOutputChannels = program.byte() % 4;
    const bool sample64 = program.byte() > 245;
    const float level = program.pick ({ 1.0f, 1.0e-3f, 1.0e3f, 1.0e10f, 1.0e29f });

    std::vector<std::vector<float>> in32 ((size_t) numInputChannels), out32 ((size_t) numOutputChannels);
    std::vector<std::vector<double>> in64 ((size_t) numInputChannels), out64 ((size_t) numOutputChannels);
    std::vector<float*> inPointers32, outPointers32;
    std::vector<double*> inPointers64, outPointers64;
    bool inputFinite = true;

    for (int c = 0; c < numInputChannels; ++c)
    {
        in32[(size_t) c].resize (length);
        in64[(size_t) c].resize (length);

        // Each channel's samples follow one pattern: a few bytes go a long way.
        const auto seed = inputSample (program, level);
        for (size_t i = 0; i < length; ++i)
        {
            in32[(size_t) c][i] = i == 0 ? seed : std::sin ((float) i * 0.01f * (float) (c + 1)) * level;
            in64[(size_t) c][i] = (double) in32[(size_t) c][i];
        }

        inputFinite = inputFinite && std::isfinite (seed);
        const bool missing = program.byte() > 240;
        inPointers32.push_back (missing ? nullptr : in32[(size_t) c].data());
        inPointers64.push_back (missing ? nullptr : in64[(size_t) c].data());
    }

    // In place, as many hosts process, unless the input holds what the output must not.
    const bool inPlace = inputFinite && numInputChannels == numOutputChannels && program.byte() > 200;

    for (int c = 0; c < numOutputChannels; ++c)
    {
        out32[(size_t) c].assign (length, 0.0f);
        out64[(size_t) c].assign (length, 0.0);
        const bool missing = program.byte() > 240;
        outPointers32.push_back (missing ? nullptr : inPlace ? inPointers32[(size_t) c] : out32[(size_t) c].data());
        outPointers64.push_back (missing ? nullptr : inPlace ? inPointers64[(size_t) c] : out64[(size_t) c].data());
    }

    Vst::AudioBusBuffers inputBus {}, outputBus {};
    inputBus.numChannels = numInputChannels;
    outputBus.numChannels = numOutputChannels;
    inputBus.silenceFlags = program.byte() > 230 ? ~0ull : 0;

    if (sample64)
    {
        inputBus.channelBuffers64 = program.byte() > 250 ? nullptr : inPointers64.data();
        outputBus.channelBuffers64 = program.byte() > 250 ? nullptr : outPointers64.data();
    }
    else
    {
        inputBus.channelBuffers32 = program.byte() > 250 ? nullptr : inPointers32.data();
        outputBus.channelBuffers32 = program.byte() > 250 ? nullptr : outPointers32.data();
    }

    BlockParameterChanges changes, outputChanges;
    const auto numChanges = program.byte() % 12;

    for (int i = 0; i < numChanges; ++i)
    {
        const auto id = instance.anyId (program);
        const auto numPoints = 1 + program.byte() % 8;

        for (int p = 0; p < numPoints; ++p)
        {
            const auto offset = (int32) program.u16() - 1000;
            changes.add (id, offset, program.value());
        }
    }

    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = sample64 ? Vst::kSample64 : Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = program.byte() > 240 ? 0 : 1;
    data.numOutputs = program.byte() > 240 ? 0 : 1;
    data.inputs = program.byte() > 250 ? nullptr : &inputBus;
    data.outputs = program.byte() > 250 ? nullptr : &outputBus;
    data.inputParameterChanges = changes.empty() && program.byte() > 128 ? nullptr : &changes;
    data.outputParameterChanges = &outputChanges;

    instance.processor->process (data);

    for (int c = 0; c < numOutputChannels; ++c)
        for (size_t i = 0; i < length; ++i)
            fuzzCheck (std::isfinite (out32[(size_t) c][i]) && std::isfinite (out64[(size_t) c][i])
                           && (! inPlace || std::isfinite (in32[(size_t) c][i])),
                       "every output sample is finite");

    outputChanges.forEachPoint ([] (Vst::ParamID, int32, Vst::ParamValue value)
    {
        fuzzCheck (std::isfinite (value) && value >= 0.0 && value <= 1.0, "every value the plug-in reports is finite and in 0 to 1");
    });
}

void automate (Instance& instance, Program& program)
{
    const auto id = instance.anyId (program);
    instance.controller->setParamNormalized (id, program.value());
}

void texts (Instance& instance, Program& program)
{
    const auto id = instance.anyId (program);

    Vst::String128 text {};
    instance.controller->getParamStringByValue (id, program.value(), text);

    // A text the host shows or a user types: what the plug-in printed, a word, or a few
    // characters from the program (short: the framework's number parser has its own fix).
    const char* words[] = { "", "50", "-3", "inf", "-inf", "nan", "1e39", "100 %", "0.5ms", "on", "off" };
    const auto kind = program.byte() % 3;

    if (kind == 1)
    {
        const char* word = program.pick (words);
        std::fill (std::begin (text), std::end (text), (Vst::TChar) 0);
        for (size_t i = 0; word[i] != 0; ++i)
            text[i] = (Vst::TChar) word[i];
    }
    else if (kind == 2)
    {
        std::fill (std::begin (text), std::end (text), (Vst::TChar) 0);
        const auto length = program.byte() % 10;
        for (size_t i = 0; i < length; ++i)
            text[i] = (Vst::TChar) (program.byte() % 96 + 32);
    }

    Vst::ParamValue value = 0.0;

    if (instance.controller->getParamValueByString (id, text, value) == kResultTrue)
        fuzzCheck (std::isfinite (value), "a value read from a text is finite");
}

// The instance's own state, saved now and restored later between blocks, as a host's undo
// or a project reload does while audio runs.
void state (Instance& instance, Program& program)
{
    const bool save = program.byte() < 100;

    if (save || instance.savedStates.empty())
    {
        MemoryStream saved;
        fuzzCheck (instance.component->getState (&saved) == kResultOk, "the component saves its state");
        instance.savedStates.push_back (std::move (saved));
        return;
    }

    auto& saved = instance.savedStates[program.byte() % instance.savedStates.size()];
    saved.rewind();
    instance.component->setState (&saved);
    saved.rewind();
    instance.controller->setComponentState (&saved);
}
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    factory = LoadedModule::factory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const unsigned char* data, size_t size)
{
    Program program (data, size);
    Instance instance;

    // A bound on the steps keeps one input's time in proportion to its size.
    for (int step = 0; step < 64 && ! program.done(); ++step)
    {
        switch (program.byte() % 7)
        {
            case 0: setup (instance, program); break;
            case 1: activate (instance, program); break;
            case 2: arrange (instance, program); break;
            case 3: automate (instance, program); break;
            case 4: texts (instance, program); break;
            case 5: state (instance, program); break;
            default: block (instance, program); break;
        }

        checkParameters (instance);
    }

    return 0;
}
