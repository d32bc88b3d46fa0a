// Instances created, run and torn down over and over by a host, while the plug-in's macro
// timer runs on the framework's own message thread (Linux with no host run loop). The host's
// UI thread takes the message manager's lock through the module again and again: an editor
// view created, resized as a user drags its window and released, a component letting its
// processor go, a controller waiting until no timer call can still reach it. Each lock object
// lives on that thread's stack for the length of one call, so a lock that the message thread
// still touches after its owner has returned shows here as a crash, or as a report of the
// address or thread checker.

#include "ModuleInstance.h"

#include "common/HostBlocks.h"

#include <gtest/gtest.h>

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace Steinberg;

namespace
{
// Brief in the ordinary suite; QUILLMERE_STRESS_SECONDS lengthens it for the checkers' runs.
std::chrono::duration<double> stressDuration()
{
    const char* seconds = std::getenv ("QUILLMERE_STRESS_SECONDS");
    return std::chrono::duration<double> (seconds != nullptr ? std::atof (seconds) : 0.5);
}

// What the host saw over its instances' lives.
struct Lifetimes
{
    int instances = 0;
    int resizes = 0;
    int refusedCalls = 0;
    std::atomic<int> blocks { 0 }, nonFiniteBlocks { 0 };
};

uint32 nextRandom (uint32& seed, uint32 range)
{
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % range;
}

// The host's audio thread: blocks of a steady input, with automation of every parameter (the
// Opening among them, so the macro timer has work on its next tick), until told to stop.
void processUntilStopped (Vst::IAudioProcessor& processor, const std::vector<Vst::ParamID>& ids,
                          const std::atomic<bool>& stop, Lifetimes& seen)
{
    constexpr int32 blockSize = 64;
    std::vector<std::vector<float>> inputs (2, std::vector<float> (blockSize, 0.25f));
    std::vector<std::vector<float>> outputs (2, std::vector<float> (blockSize));
    uint32 seed = 1;

    while (! stop)
    {
        BlockParameterChanges changes;

        for (auto id : ids)
            changes.add (id, (int32) nextRandom (seed, blockSize), nextRandom (seed, 1001) / 1000.0);

        if (HostBlock { inputs, outputs, 0, blockSize, &changes }.process (processor) != kResultOk)
            return;

        for (const auto& channel : outputs)
            if (! std::all_of (channel.begin(), channel.end(), [] (float s) { return std::isfinite (s); }))
                ++seen.nonFiniteBlocks;

        ++seen.blocks;
    }
}

// One instance's whole life as a host gives it, on the host's UI thread: created, initialised
// and connected; set up and activated; processing on the audio thread while the UI thread sets
// values through the controller and a user drags the editor's window to new sizes; then
// stopped and torn down, the view first, while the macro timer may be running.
void liveOnce (uint32& seed, Lifetimes& seen)
{
    ModuleInstance instance;
    auto* processor = queryInterface<Vst::IAudioProcessor> (instance.component, Vst::IAudioProcessor_iid);

    if (instance.controller == nullptr || processor == nullptr)
    {
        ++seen.refusedCalls;
        return;
    }

    const bool started = startProcessing (*instance.component, *processor, 64);

    std::vector<Vst::ParamID> ids;

    for (int32 i = 0; i < instance.controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};

        if (instance.controller->getParameterInfo (i, info) == kResultOk
             && (info.flags & Vst::ParameterInfo::kIsBypass) == 0)
            ids.push_back (info.id);
    }

    std::atomic<bool> stop { false };
    const int blocksBefore = seen.blocks.load();
    std::thread audio ([&] { processUntilStopped (*processor, ids, stop, seen); });

    auto* view = instance.controller->createView (Vst::ViewType::kEditor);

    if (! started || view == nullptr || ids.empty())
        ++seen.refusedCalls;

    for (int step = 0; step < 50; ++step)
    {
        instance.controller->setParamNormalized (ids[nextRandom (seed, (uint32) ids.size())],
                                                 nextRandom (seed, 1001) / 1000.0);

        if (view != nullptr)
        {
            ViewRect size { 0, 0, (int32) (450 + nextRandom (seed, 751)), (int32) (300 + nextRandom (seed, 501)) };

            if (view->onSize (&size) != kResultTrue)
                ++seen.refusedCalls;

            ++seen.resizes;
        }
    }

    if (view != nullptr)
        view->release();

    // An audio thread starved on a loaded machine (or under Wine) still gets blocks into every life.
    for (int wait = 0; wait < 1000 && seen.blocks.load() == blocksBefore; ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    stop = true;
    audio.join();

    stopProcessing (*instance.component, *processor);
    processor->release();
    ++seen.instances;
}
}

TEST (Module, InstancesTornDownBesideTheMacroTimerLeaveNoMessageManagerLockBehind)
{
    const auto end = std::chrono::steady_clock::now() + stressDuration();
    Lifetimes seen;
    uint32 seed = 7919;

    do
        liveOnce (seed, seen);
    while (std::chrono::steady_clock::now() < end);

    EXPECT_GT (seen.instances, 0);
    EXPECT_GT (seen.resizes, 0);
    EXPECT_GT (seen.blocks.load(), 0);
    EXPECT_EQ (seen.refusedCalls, 0);
    EXPECT_EQ (seen.nonFiniteBlocks.load(), 0);
}
