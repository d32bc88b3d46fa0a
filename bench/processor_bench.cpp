// processBlock of the plug-in's processor, in the same run and on the same input as the bare
// engine (engine_bench.cpp), so that the cost of the per-block parameter reads shows as a ratio.
#include "FrameCounters.h"
#include "common/TemporaryHomeFolder.h"
#include "processor/QuillmereProcessor.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
    constexpr int blockSize = 512;

    void processorProcessBlock (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        // The processor reads the per-user settings file when it is built: point it elsewhere.
        const TemporaryHomeFolder home;

        const double sampleRate = (double) state.range (0);
        QuillmereProcessor processor;

        auto& open = processor.paramRefs.open;
        open.setValueNotifyingHost (open.convertTo0to1 ((float) state.range (1)));
        processor.timerCallback();    // the macro in step, as it is between moves of Opening
        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> noise (2, blockSize), buffer (2, blockSize);
        std::mt19937 rng (42);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);

        for (int i = 0; i < blockSize; ++i)
        {
            noise.setSample (0, i, dist (rng));
            noise.setSample (1, i, dist (rng));
        }

        juce::MidiBuffer midi;

        const auto start = BenchClock::now();
        for (auto _ : state)
        {
            buffer.copyFrom (0, 0, noise, 0, 0, blockSize);
            buffer.copyFrom (1, 0, noise, 1, 0, blockSize);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::DoNotOptimize (buffer.getReadPointer (1));
        }

        setFrameCounters (state, blockSize, sampleRate, BenchClock::now() - start);
    }
}

BENCHMARK (processorProcessBlock)->Name ("QuillmereProcessor/processBlock")->ArgsProduct ({ { 44100, 48000, 96000 }, { 35, 100 } });
