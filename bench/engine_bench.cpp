// Speed of the reverb engine per stereo frame, with JUCE's own reverb measured in the
// same run as the baseline. Prints the ratio engine / juce::Reverb at the end.
#include "FrameCounters.h"
#include "engine/ReverbEngine.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
    constexpr int blockSize = 512;

    struct NoiseBlock
    {
        NoiseBlock()
        {
            std::mt19937 rng (42);
            std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
            for (int i = 0; i < blockSize; ++i)
            {
                left[(size_t) i] = dist (rng);
                right[(size_t) i] = dist (rng);
            }
        }

        std::vector<float> left = std::vector<float> (blockSize);
        std::vector<float> right = std::vector<float> (blockSize);
    };

    const NoiseBlock& noise()
    {
        static const NoiseBlock block;
        return block;
    }

    void engineProcess (benchmark::State& state)
    {
        const double sampleRate = (double) state.range (0);
        const auto params = makeEngineParams (openingToAdvanced ((float) state.range (1) * 0.01f), 0.5f);

        ReverbEngine engine;
        engine.setParameters (params);
        engine.prepare (sampleRate);

        std::vector<float> left (blockSize), right (blockSize);

        const auto start = BenchClock::now();
        for (auto _ : state)
        {
            const juce::ScopedNoDenormals noDenormals; // per block, as the processor does
            std::copy (noise().left.begin(), noise().left.end(), left.begin());
            std::copy (noise().right.begin(), noise().right.end(), right.begin());
            engine.process (left.data(), right.data(), blockSize);
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
        }

        setFrameCounters (state, blockSize, sampleRate, BenchClock::now() - start);
    }

    void juceReverbProcess (benchmark::State& state)
    {
        const double sampleRate = (double) state.range (0);

        juce::Reverb reverb;
        reverb.setSampleRate (sampleRate);

        std::vector<float> left (blockSize), right (blockSize);

        const auto start = BenchClock::now();
        for (auto _ : state)
        {
            const juce::ScopedNoDenormals noDenormals; // per block, as the processor does
            std::copy (noise().left.begin(), noise().left.end(), left.begin());
            std::copy (noise().right.begin(), noise().right.end(), right.begin());
            reverb.processStereo (left.data(), right.data(), blockSize);
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
        }

        setFrameCounters (state, blockSize, sampleRate, BenchClock::now() - start);
    }

    void engineSetParameters (benchmark::State& state)
    {
        ReverbEngine engine;
        engine.prepare (48000.0);
        const auto params = makeEngineParams (openingToAdvanced (0.35f), 0.5f);

        for (auto _ : state)
        {
            engine.setParameters (params);
            benchmark::ClobberMemory();
        }
    }

    // Keeps each run's CPU time per block, so that the ratios can be printed at the end.
    class RatioReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);
            // With --benchmark_repetitions the fastest repetition counts: it is the one least
            // disturbed by other work on the machine.
            for (const auto& run : runs)
                if (run.run_type == Run::RT_Iteration && ! run.error_occurred)
                {
                    const auto [entry, isNew] = timePerBlock.emplace (run.benchmark_name(), run.GetAdjustedCPUTime());
                    if (! isNew)
                        entry->second = std::min (entry->second, run.GetAdjustedCPUTime());
                }
        }

        void printRatios() const
        {
            std::printf ("\nRatio processor processBlock / bare engine, CPU time per stereo frame (goal 1.1 or less):\n");
            for (const char* rate : { "44100", "48000", "96000" })
                for (const char* opening : { "35", "100" })
                {
                    const auto key = std::string (rate) + "/" + opening;
                    const auto engine = timePerBlock.find ("ReverbEngine/process/" + key);
                    const auto processor = timePerBlock.find ("QuillmereProcessor/processBlock/" + key);
                    if (engine != timePerBlock.end() && processor != timePerBlock.end())
                        std::printf ("  %s Hz, Opening %3s: %.3f\n", rate, opening, processor->second / engine->second);
                }

            std::printf ("\nRatio engine / juce::Reverb, CPU time per stereo frame:\n");
            for (const char* rate : { "44100", "48000", "96000" })
            {
                const auto baseline = timePerBlock.find (std::string ("JuceReverb/process/") + rate);
                if (baseline == timePerBlock.end())
                    continue;

                for (const char* opening : { "35", "100" })
                {
                    const auto engine = timePerBlock.find (std::string ("ReverbEngine/process/") + rate + "/" + opening);
                    if (engine != timePerBlock.end())
                        std::printf ("  %s Hz, Opening %3s: %.1fx\n", rate, opening, engine->second / baseline->second);
                }
            }
        }

    private:
        std::map<std::string, double> timePerBlock;
    };
}

BENCHMARK (engineProcess)->Name ("ReverbEngine/process")->ArgsProduct ({ { 44100, 48000, 96000 }, { 35, 100 } });
BENCHMARK (juceReverbProcess)->Name ("JuceReverb/process")->Arg (44100)->Arg (48000)->Arg (96000);
BENCHMARK (engineSetParameters)->Name ("ReverbEngine/setParameters");

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
