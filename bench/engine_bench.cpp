// Speed of the reverb engine per stereo frame, with JUCE's own reverb measured in the
// same run as the baseline. Prints the ratio engine / juce::Reverb at the end, and how much
// more a frame costs in small blocks than in large ones.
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

    // Runs one stereo processor over the same noise block per iteration, flushing denormals
    // per block as the plug-in does, and reports ns per frame and the real-time factor.
    template <typename ProcessStereo>
    void runBlocks (benchmark::State& state, double sampleRate, ProcessStereo&& process)
    {
        std::vector<float> left (blockSize), right (blockSize);

        const auto start = BenchClock::now();
        for (auto _ : state)
        {
            const juce::ScopedNoDenormals noDenormals;
            std::copy (noise().left.begin(), noise().left.end(), left.begin());
            std::copy (noise().right.begin(), noise().right.end(), right.begin());
            process (left.data(), right.data());
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
        }

        setFrameCounters (state, blockSize, sampleRate, BenchClock::now() - start);
    }

    void engineProcess (benchmark::State& state)
    {
        const double sampleRate = (double) state.range (0);
        const auto params = makeEngineParams (openingToAdvanced ((float) state.range (1) * 0.01f), 0.5f);

        ReverbEngine engine;
        engine.setParameters (params);
        engine.prepare (sampleRate);

        runBlocks (state, sampleRate, [&] (float* l, float* r) { engine.process (l, r, blockSize); });
    }

    // The same 512 frames per iteration, cut into blocks of state.range (0) frames, each
    // with its own setParameters as the processor does it: what a host that splits blocks
    // at automation points pays per frame.
    void engineBlocks (benchmark::State& state)
    {
        const int framesPerBlock = (int) state.range (0);
        constexpr double sampleRate = 48000.0;
        const auto params = makeEngineParams (openingToAdvanced (0.35f), 0.5f);

        ReverbEngine engine;
        engine.setParameters (params);
        engine.prepare (sampleRate);

        runBlocks (state, sampleRate, [&] (float* l, float* r)
        {
            for (int start = 0; start < blockSize; start += framesPerBlock)
            {
                engine.setParameters (params);
                engine.process (l + start, r + start, framesPerBlock);
            }
        });
    }

    void juceReverbProcess (benchmark::State& state)
    {
        const double sampleRate = (double) state.range (0);

        juce::Reverb reverb;
        reverb.setSampleRate (sampleRate);

        runBlocks (state, sampleRate, [&] (float* l, float* r) { reverb.processStereo (l, r, blockSize); });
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

    // Every call differs from the one before in the shelves, the diffusion and the rate:
    // the cost of a record that changes at every block.
    void engineSetParametersChanging (benchmark::State& state)
    {
        ReverbEngine engine;
        engine.prepare (48000.0);

        EngineParams records[2] = { makeEngineParams (openingToAdvanced (0.35f), 0.5f),
                                    makeEngineParams (openingToAdvanced (0.36f), 0.5f) };
        records[1].lowShelfGainDb = 3.0f;
        records[1].modRate = 0.2f;

        int next = 0;
        for (auto _ : state)
        {
            engine.setParameters (records[next]);
            next ^= 1;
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
            if (const auto large = timePerBlock.find ("ReverbEngine/blocks/512"); large != timePerBlock.end())
            {
                std::printf ("\nRatio small blocks / blocks of 512, CPU time per stereo frame, 48000 Hz (goal 1.15 or less at 32):\n");
                for (const char* size : { "32", "1" })
                    if (const auto small = timePerBlock.find (std::string ("ReverbEngine/blocks/") + size); small != timePerBlock.end())
                        std::printf ("  blocks of %2s: %.3f\n", size, small->second / large->second);
            }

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
BENCHMARK (engineBlocks)->Name ("ReverbEngine/blocks")->Arg (512)->Arg (32)->Arg (1);
BENCHMARK (juceReverbProcess)->Name ("JuceReverb/process")->Arg (44100)->Arg (48000)->Arg (96000);
BENCHMARK (engineSetParameters)->Name ("ReverbEngine/setParameters");
BENCHMARK (engineSetParametersChanging)->Name ("ReverbEngine/setParametersChanging");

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
