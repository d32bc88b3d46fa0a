// Any bytes as a program of host calls to instances of the built module, through the SDK's
// interfaces only, as a careless host makes them: processing setups with any rate, maximum
// and sample size, activation, bus arrangements, blocks of up to four times the announced
// maximum with missing buffers, too few channels and silence flags, parameter changes with
// many points, unknown IDs and values out of range, value texts, and saved states restored
// between blocks. After every block each output sample must be finite, and after every step
// each parameter value the host can see must be finite and in 0 to 1.
//
// The program also opens the editor as a Linux host does: it creates the view, gives it a
// frame that lends the host's run loop, attaches it (to a real window when DISPLAY names a
// server, headless otherwise), sizes and scales it, and removes and releases it, turning the
// run loop between steps. It tears an instance down in any order a host may (deactivating,
// disconnecting, terminating and releasing the component and the controller, with the view
// removed and released before, between or after them) and goes on with a fresh instance
// while bytes remain.

#include "FuzzCheck.h"
#include "LoadedModule.h"

#include "common/ComponentAndController.h"
#include "common/HostBlocks.h"
#include "common/MemoryStream.h"
#include "common/RunLoopFrame.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

// Last: Xlib's macros would rename words of the headers above.
#include "HostDisplay.h"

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

// What one input may cost, over all of its instances: each instance is built and torn down,
// each activation prepares the engine for the rate (tens of MB at the highest), each sample is
// processed, an editor is built (a tenth of a second or more under the sanitizers, whether
// by a new view or by attaching one again after its removal), a turn of the run loop may
// paint it (as long again, on a display), and a wait lets the editor's timers come due. Beyond these, a program adds time, not reach.
struct Budget
{
    int instancesLeft = 2;
    int activationsLeft = 3;
    int64_t samplesLeft = 1 << 14;
    int editorsLeft = 1;
    int turnsLeft = 4;
    int waitMillisecondsLeft = 40;
};

// One instance as a host holds it, with the host's view of its parameters and the editor view
// it may have open. The pair's pointers are cleared as the teardown lets them go, so the
// pair's own teardown finds nothing left to do.
struct Instance : ComponentAndController
{
    explicit Instance (Budget& b) : ComponentAndController (*factory, LoadedModule::asFid (LoadedModule::componentCid),
                                                            LoadedModule::asFid (LoadedModule::controllerCid)),
                                    budget (b)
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

    Vst::ParamID anyId (Program& program)
    {
        const auto choice = program.byte();
        return choice < 230 ? ids[choice % ids.size()] : (Vst::ParamID) program.u16() * 77773u;
    }

    Budget& budget;
    Vst::IAudioProcessor* processor = nullptr;
    std::vector<Vst::ParamID> ids;
    int32 announcedMaximum = 1024;   // the framework's own until a setup is accepted
    bool active = false;
    std::vector<MemoryStream> savedStates;

    IPlugView* view = nullptr;
    bool viewHasFrame = false, viewAttached = false;
    bool viewHasEditor = false;   // the view builds its editor when made, and again when attached after removal
    Window hostWindow = 0;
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
    const bool on = (program.byte() & 1) != 0 && instance.budget.activationsLeft > 0;
    instance.budget.activationsLeft -= on ? 1 : 0;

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
                                 std::min<int64_t> (instance.budget.samplesLeft, 32768));
    const auto choice = program.byte();
    const int32 numSamples = choice < 8 ? -(int32) choice : (int32) (program.u16() % (limit + 1));
    const auto length = (size_t) std::max (0, numSamples);
    instance.budget.samplesLeft -= (int64_t) length;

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

// The host's side of every editor: its display (when it has one) and the frame it lends, with
// its run loop. Made before the module is loaded and kept for the life of the process, since
// the module's objects may hold them until they go.
HostDisplay* hostDisplay = nullptr;
RunLoopFrame* frame = nullptr;

// Only a turn that called the plug-in counts: one that found nothing to do costs nothing.
void turnRunLoop (Budget& budget)
{
    if (hostDisplay->isPresent())
        hostDisplay->dropEvents();

    if (budget.turnsLeft > 0 && frame->turn() > 0)
        --budget.turnsLeft;
}

// None to a few turns of the host's run loop, after a wait for the editor's timers to come due
// when the program asks for one and the input's budget allows it.
void turnsOfTheRunLoop (Instance& instance, Program& program)
{
    const auto b = program.byte();

    if (b >= 192 && instance.budget.waitMillisecondsLeft > 0)
    {
        const auto milliseconds = std::min (instance.budget.waitMillisecondsLeft, 4 * (b % 16 + 1));
        instance.budget.waitMillisecondsLeft -= milliseconds;
        std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
    }

    for (int i = 0; i < b % 4; ++i)
        turnRunLoop (instance.budget);
}

// The editor view as a host opens it: created and given the frame (most hosts do it at once).
// The host keeps one; a second one it asks for (the controller may give one once the first is
// removed) is released again at once.
void openView (Instance& instance, Program& program)
{
    const char* names[] = { Vst::ViewType::kEditor, Vst::ViewType::kEditor, Vst::ViewType::kEditor, nullptr, "", "editorX" };
    const auto* name = program.pick (names);

    if (instance.budget.editorsLeft == 0)
        return;

    auto* view = instance.controller->createView (name);

    if (view == nullptr)
        return;

    --instance.budget.editorsLeft;

    if (instance.view != nullptr)
    {
        view->release();
        return;
    }

    instance.view = view;
    instance.viewHasEditor = true;

    if (program.byte() < 220)
        instance.viewHasFrame = instance.view->setFrame (frame) == kResultTrue;
}

void closeHostWindow (Instance& instance)
{
    frame->resizeHostWindow = nullptr;

    if (instance.hostWindow != 0)
        hostDisplay->destroyWindow (instance.hostWindow);

    instance.hostWindow = 0;
}

void attachView (Instance& instance, Program& program)
{
    if (instance.view == nullptr || instance.viewAttached || (! instance.viewHasEditor && instance.budget.editorsLeft == 0))
        return;

    if (! instance.viewHasFrame && program.byte() < 128)
        instance.viewHasFrame = instance.view->setFrame (frame) == kResultTrue;

    const char* otherTypes[] = { kPlatformTypeHWND, kPlatformTypeNSView, "" };
    const auto* type = program.byte() < 230 ? kPlatformTypeX11EmbedWindowID : program.pick (otherTypes);

    ViewRect size { 0, 0, 600, 400 };
    instance.view->getSize (&size);

    if (hostDisplay->isPresent())
    {
        const auto window = instance.hostWindow = hostDisplay->createWindow (size.getWidth(), size.getHeight());
        frame->resizeHostWindow = [window] (int width, int height) { hostDisplay->resizeWindow (window, width, height); };
    }

    // Headless, the host has no window of its own to give; it hands on the number of one that
    // no display knows, as a host whose display is gone would.
    void* parent = reinterpret_cast<void*> (static_cast<uintptr_t> (instance.hostWindow != 0 ? instance.hostWindow : 0x2a00001));
    instance.viewAttached = instance.view->attached (program.byte() < 250 ? parent : nullptr, type) == kResultTrue;

    if (instance.viewAttached && ! instance.viewHasEditor)
    {
        --instance.budget.editorsLeft;
        instance.viewHasEditor = true;
    }

    if (! instance.viewAttached)
        closeHostWindow (instance);
}

// Sizes as a host's window gives them, and as no window should.
void sizeView (Instance& instance, Program& program)
{
    if (instance.view == nullptr)
        return;

    const int32 extremes[] = { 0, -1, 1, std::numeric_limits<int32>::max(), std::numeric_limits<int32>::min(), 100000 };
    auto coordinate = [&program, &extremes] { return program.byte() < 200 ? (int32) (program.u16() % 2400) : program.pick (extremes); };

    ViewRect rect {};
    rect.left = program.byte() < 200 ? 0 : coordinate();
    rect.top = program.byte() < 200 ? 0 : coordinate();
    rect.right = coordinate();
    rect.bottom = coordinate();

    if (instance.hostWindow != 0)
        hostDisplay->resizeWindow (instance.hostWindow, rect.getWidth(), rect.getHeight());

    instance.view->onSize (program.byte() < 250 ? &rect : nullptr);

    ViewRect now {};

    if (instance.view->getSize (&now) == kResultTrue)
        fuzzCheck (now.getWidth() > 0 && now.getHeight() > 0 && now.getWidth() <= 20000 && now.getHeight() <= 20000,
                   "the view's size is one a window can have");
}

void scaleView (Instance& instance, Program& program)
{
    if (instance.view == nullptr)
        return;

    if (auto* scaling = queryInterface<IPlugViewContentScaleSupport> (instance.view, IPlugViewContentScaleSupport_iid))
    {
        // Up to one and a half: a paint costs as many pixels as the factor's square, and at
        // five times (where larger factors are held) one paint takes most of a second under
        // the sanitizers. The module tests hold the largest factors.
        const float factors[] = { 1.0f, 1.25f, 1.5f, 0.5f, 0.25f, 1.0e-30f, 0.0f, -1.0f,
                                  std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
        scaling->setContentScaleFactor (program.pick (factors));
        scaling->release();
    }
}

// What a host asks of a view before it sizes its window.
void askView (Instance& instance, Program& program)
{
    if (instance.view == nullptr)
        return;

    instance.view->isPlatformTypeSupported (program.byte() < 200 ? kPlatformTypeX11EmbedWindowID : kPlatformTypeHWND);
    instance.view->canResize();

    ViewRect rect { 0, 0, (int32) program.u16(), (int32) program.u16() };
    instance.view->checkSizeConstraint (&rect);
}

void removeView (Instance& instance)
{
    if (! instance.viewAttached)
        return;

    instance.view->removed();
    instance.viewAttached = false;
    instance.viewHasEditor = false;
    closeHostWindow (instance);
}

// Removed first when attached; the frame taken back or not, as hosts differ.
void releaseView (Instance& instance, Program& program)
{
    if (instance.view == nullptr)
        return;

    removeView (instance);

    if (instance.viewHasFrame && program.byte() < 128)
        instance.view->setFrame (nullptr);

    instance.view->release();
    instance.view = nullptr;
    instance.viewHasFrame = instance.viewHasEditor = false;
}

void editor (Instance& instance, Program& program)
{
    switch (program.byte() % 8)
    {
        case 0: openView (instance, program); break;
        case 1: attachView (instance, program); break;
        case 2: sizeView (instance, program); break;
        case 3: scaleView (instance, program); break;
        case 4: askView (instance, program); break;
        case 5: removeView (instance); break;
        case 6: releaseView (instance, program); break;
        default: turnsOfTheRunLoop (instance, program); break;
    }
}

// The instance let go one call at a time, in an order the program chooses, with turns of the
// run loop between the calls. Each of the five sequences keeps its own order (a host calls
// nothing on what it has released): the view's removal and release; the component's
// deactivation; the connection; the controller's terminate and release; the component's, after
// its deactivation. Which sequence goes next is the program's choice; with no bytes left they
// go in that order, as a careful host closes.
void tearDown (Instance& instance, Program& program)
{
    auto disconnect = [&instance]
    {
        if (! instance.isConnected())
            return;

        instance.controllerPoint->disconnect (instance.componentPoint);
        instance.componentPoint->disconnect (instance.controllerPoint);
        instance.controllerPoint->release();
        instance.componentPoint->release();
        instance.controllerPoint = instance.componentPoint = nullptr;
    };

    using Step = std::function<void()>;
    std::array<std::deque<Step>, 5> sequences;
    auto& [viewLife, deactivation, connection, controllerLife, componentLife] = sequences;

    if (instance.active)
    {
        deactivation.push_back ([&instance] { instance.processor->setProcessing (false); });
        deactivation.push_back ([&instance] { instance.component->setActive (false); instance.active = false; });
    }

    connection.push_back (disconnect);

    // A release lets the object go only with the last reference, so the connection (which the
    // host holds references for) goes first if it has not gone yet.
    controllerLife.push_back ([&instance] { instance.controller->terminate(); });
    controllerLife.push_back ([&instance, disconnect]
    {
        disconnect();
        instance.controller->release();
        instance.controller = nullptr;
    });

    componentLife.push_back ([&instance] { instance.component->terminate(); });
    componentLife.push_back ([&instance, disconnect]
    {
        disconnect();
        instance.processor->release();
        instance.component->release();
        instance.processor = nullptr;
        instance.component = nullptr;
    });

    if (instance.view != nullptr)
    {
        viewLife.push_back ([&instance] { removeView (instance); });
        viewLife.push_back ([&instance, &program] { releaseView (instance, program); });
    }

    auto ready = [&sequences] (size_t i) { return ! sequences[i].empty() && (i != 4 || sequences[1].empty()); };

    for (;;)
    {
        const auto choice = (size_t) program.byte();
        size_t next = sequences.size();

        for (size_t i = 0; i < sequences.size() && next == sequences.size(); ++i)
            if (ready ((choice + i) % sequences.size()))
                next = (choice + i) % sequences.size();

        if (next == sequences.size())
            break;

        auto step = std::move (sequences[next].front());
        sequences[next].pop_front();
        step();
        turnsOfTheRunLoop (instance, program);
    }

    fuzzCheck (frame->holdsNoHandler(), "once its views are removed, nothing of the plug-in stays in the host's run loop");
}
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    hostDisplay = new HostDisplay();
    frame = new RunLoopFrame();
    factory = LoadedModule::factory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const unsigned char* data, size_t size)
{
    Program program (data, size);
    Budget budget;

    // Instances one after the other while bytes remain; a bound on the steps of each keeps one
    // input's time in proportion to its size.
    for (bool first = true; first || (! program.done() && budget.instancesLeft > 0); first = false)
    {
        --budget.instancesLeft;
        Instance instance (budget);

        for (int step = 0; step < 64 && ! program.done(); ++step)
        {
            // The audio side's seven steps take the bytes below 224 (so the saved inputs that
            // reproduce its faults stay the same programs); the editor's steps and the teardown
            // take the rest.
            const auto choice = program.byte();

            if (choice >= 224)
            {
                if (choice % 4 == 3)
                    break;   // the instance is torn down

                editor (instance, program);
            }
            else switch (choice % 7)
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
            turnRunLoop (budget);
        }

        tearDown (instance, program);
    }

    return 0;
}
