// The signal path of one sample (the loop itself is in ProcessLoop.cpp; the plain
// per-sample form, one stage after the other, is the test side's tests/engine/reference/):
//   1. The twelve smoothers step; the 32 oscillators advance and set the modulated delays.
//   2. Left + right, times the input gain (silence if not finite), into the pre-delay line.
//   3. The tank lines take the last feedback and are read; 4 diffusers on each line.
//   4. Tank shelves (faded by filterBlend); a share of the left tank output joins the input.
//   5. The mono chain: 16 modulated all-pass stages.
//   6. Plus each channel's rotated tank output, a chain of 8 modulated stages per channel.
//   7. Dry blend; the soft-clipped result is the next sample's feedback.
//   8. Output shelves, DC blocker, and the dry/wet mix, in place.
#include "ReverbEngine.h"

#include "Clamp.h"
#include "ShelfDesign.h"
#include "StageBank.h"
#include "StageLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
    namespace Layout = StageLayout;

    // Fixed delays of the tank's diffusers, by stage: left channel, then right.
    constexpr float diffuserDelayMs[Layout::channels * Layout::diffuserStages] = {
        47.0f, 79.0f, 131.0f, 211.0f, 53.0f, 89.0f, 113.0f, 199.0f
    };

    // How much shorter each right-chain stage is than its left partner at full spread:
    // 27 down to 9 in seven equal steps, the last value first.
    constexpr double rightChainOffsets[Layout::channelStages] = { 9.0, 27.0, 171.0 / 7.0, 153.0 / 7.0,
                                                                  135.0 / 7.0, 117.0 / 7.0, 99.0 / 7.0, 81.0 / 7.0 };

    // Every modulated stage lengthens its delay by up to twice this, and the lines are
    // sized for it, so a deeper modulation must never reach the engine.
    constexpr float largestSizeScale = 1.1f;
    constexpr float modulationHeadroomMs = 10.0f;

    constexpr uint32_t lfoSeed = 0x2468ACEu;

    void assign (Biquad& f, const ShelfCoefficients& c) noexcept
    {
        f.b0 = c.b0;
        f.b1 = c.b1;
        f.b2 = c.b2;
        f.a1 = c.a1;
        f.a2 = c.a2;
    }
}

ReverbEngine::ReverbEngine()
{
    distributeDelayTimes();
    useAvx2 = processorOffersAvx2();
}

void ReverbEngine::distributeDelayTimes()
{
    constexpr int dealt = Layout::monoStages + Layout::channelStages; // the mono and the left chain's

    // The ratio r for which 24 geometrically spaced times from 27 ms sum to 945 ms.
    double lo = 1.0, hi = 20.0;

    for (int iteration = 0; iteration < 80; ++iteration)
    {
        const double mid = (hi + lo) * 0.5;
        double sum = 0.0;

        for (int k = 0; k < dealt; ++k)
            sum += std::pow (mid, (double) k / (double) (dealt - 1)) * 27.0;

        if (sum > 945.0)
            hi = mid;
        else
            lo = mid;
    }

    const double ratio = lo;

    // Deal the times so that the left chain takes every third one and the mono chain
    // gets an even spread of the rest.
    int monoCount = 0, leftCount = 0;

    for (int k = 0; k < dealt; ++k)
    {
        const float time = (float) (std::pow (ratio, (double) k / (double) (dealt - 1)) * 27.0);
        constexpr int m = Layout::monoStages;

        if ((m * k) / dealt == (m * k + m) / dealt || monoCount == m)
            baseDelayMs[Layout::channel (0, leftCount++)] = time;
        else
            baseDelayMs[Layout::mono (monoCount++)] = time;
    }

    double leftSum = 0.0;
    for (int l = 0; l < Layout::channelStages; ++l)
        leftSum += (double) baseDelayMs[Layout::channel (0, l)];

    for (int l = 0; l < Layout::channelStages; ++l)
        baseDelayMs[Layout::channel (1, l)] = (float) ((1.0 - rightChainOffsets[l] / leftSum)
                                                       * (double) baseDelayMs[Layout::channel (0, l)]);
}

void ReverbEngine::setParameters (const EngineParams& p) noexcept
{
    // A non-finite value (a damaged state, a host's stray automation point) would stay in
    // a smoother for good and silence every later block; the field keeps its last value.
    const EngineParams previous = params;
    params = p;
    for (auto field : EngineParams::floatFields)
        if (! isFinite (params.*field))
            params.*field = previous.*field;

    if (! prepared)
        return;

    using namespace Smoothed;
    const float sr = sampleRate;
    const bool infinite = params.freeze || params.feedback >= 0.995f;

    smoothers[sizeScale].target = clampValue (params.size, 0.0f, 1.0f) * 1.09f + 0.01f;
    smoothers[spread].target = clampValue (params.spread, 0.0f, 1.0f);
    smoothers[mix].target = params.mix;
    smoothers[preDelaySamples].target = clampValue (params.preDelayMs, 0.0f, 2000.0f) * 0.001f * sr;

    const float diffusion = clampValue (params.diffusion, 0.0f, 1.0f);
    if (diffusionInput.changeTo ({ diffusion }))
        smoothers[allpassGain].target = atMost (std::pow (diffusion, 0.935f), 0.995f);
    smoothers[dryBlend].target = clampValue ((diffusion - 0.98f) / 0.02f, 0.0f, 1.0f);

    // The shelves and the tank's peak scan cost far more than everything else here
    // together; the record repeats them nearly every block.
    if (shelfInputs.changeTo ({ params.lowShelfGainDb, params.highShelfGainDb, params.shelfSlope, sr }))
        deriveShelves();

    if (infinite)
    {
        smoothers[tankFeedback].target = 1.0f;
        smoothers[filterBlend].target = 0.0f;
    }
    else
    {
        smoothers[tankFeedback].target = clampValue (params.feedback, 0.0f, 1.0f) * 0.97f;
        smoothers[filterBlend].target = 1.0f;
    }

    smoothers[rotationShare].target = clampValue (params.rotationShare, 0.0f, 1.0f);

    const float ceiling = clampValue (params.clipCeiling, 1.0f, 4.0f);
    clipPostGain = ceiling;
    clipPreGain = 1.0f / ceiling;

    lowDiffusionBoost = clampValue (params.lowDiffusionBoost, 0.0f, 1.0f);
    smoothers[tankDelaySamples].target = clampValue (params.tankDelayMs, 0.0f, 2000.0f) * 0.001f * sr;
    smoothers[inputGain].target = (params.freeze || params.muteInput) ? 0.0f : 1.0f;
    smoothers[modDepthMs].target = infinite ? 0.0f : clampValue (params.modDepthMs, 0.0f, 5.0f);

    const float rate = clampValue (params.modRate, 0.0f, 1.0f);
    if (modRateInput.changeTo ({ rate }))
        lfoRateHz = std::pow (50.0f, rate) * 0.1f;
}

void ReverbEngine::deriveShelves() noexcept
{
    const float sr = sampleRate;
    const float q = params.shelfSlope * 5.5f * params.shelfSlope + 0.5f;
    const auto lowShelf = designLowShelf (params.lowShelfGainDb, q, sr);
    const auto highShelf = designHighShelf (params.highShelfGainDb, q, sr);

    assign (outputFilters[0], lowShelf);
    assign (outputFilters[1], lowShelf);
    assign (tankFilters[0], lowShelf);
    assign (tankFilters[2], lowShelf);
    assign (outputFilters[2], highShelf);
    assign (outputFilters[3], highShelf);
    assign (tankFilters[1], highShelf);
    assign (tankFilters[3], highShelf);

    // Keep the tank's shelf pair from ever amplifying: scale it so that its largest
    // measured gain is at most 1.
    tankNormGain = 1.0f / peakGainOfPair (lowShelf, highShelf, sr);
}

void ReverbEngine::prepare (double newSampleRate)
{
    // Until the end of this call the lines may be sized for different rates, and a
    // failed allocation leaves them so: process stays silent until a preparation completes.
    prepared = false;
    sampleRate = (float) newSampleRate;
    const float sr = sampleRate;

    // Longest reachable delays: 2000 ms of pre-delay, 2000 ms x 1.07 in the right tank line.
    preDelayLine.prepare ((int) (sr * 2.05f));
    tankLines[0].prepare ((int) (sr * 2.1935f));
    tankLines[1].prepare ((int) (sr * 2.1935f));

    // The diffusers' delays are fixed; a chunk of four samples needs them long enough,
    // which they are at any usual rate.
    diffusersAllowChunks = true;
    for (int c = 0; c < Layout::channels; ++c)
        for (int j = 0; j < Layout::diffuserStages; ++j)
        {
            const float ms = diffuserDelayMs[Layout::diffuserStages * c + j];
            diffusers[c][j].line.prepare (8 + (int) (ms * 0.001f * sr));

            float& delay = diffuserDelay[Layout::diffuser (c, j) - Layout::diffuser (0, 0)];
            delay = largerOf (ms * 0.001f * sr, 2.0f);
            diffusersAllowChunks = diffusersAllowChunks && delay >= StageBank::minimumChunkDelay;
        }

    auto modulatedLineLength = [sr] (float baseMs)
    {
        return 8 + (int) ((baseMs * largestSizeScale + modulationHeadroomMs) * 0.001f * sr);
    };

    for (int j = 0; j < Layout::monoStages; ++j)
        monoChain[j].line.prepare (modulatedLineLength (baseDelayMs[Layout::mono (j)]));

    // Spread moves a right-chain stage between its own time and its left partner's.
    for (int l = 0; l < Layout::channelStages; ++l)
    {
        const float leftMs = baseDelayMs[Layout::channel (0, l)];
        const float rightMs = baseDelayMs[Layout::channel (1, l)];
        channelChains[0][l].line.prepare (modulatedLineLength (leftMs));
        channelChains[1][l].line.prepare (modulatedLineLength (std::max (leftMs, rightMs)));
    }

    // The oscillators restart from the same seed at every preparation, so a render
    // is reproducible.
    uint32_t state = lfoSeed;
    auto nextDraw = [&state]
    {
        state = 1664525u * state + 1013904223u;
        return (float) ((state >> 8) & 0xFFFFu);
    };

    constexpr float drawScale = 1.0f / 65536.0f;

    for (int k = 0; k < Layout::modulatedStages; ++k)
    {
        lfoPhase[k] = nextDraw() * drawScale;
        lfoRateScale[k] = nextDraw() * 0.8f * drawScale + 0.6f;
    }

    allpassLowpassCoeff = 1.0f - std::exp (-1256.6371f / sr); // 200 Hz

    for (int k = 0; k < Smoothed::count; ++k)
        smoothers[k].coefficient = smoothingCoefficient (Smoothed::seconds[k], sr);

    prepared = true;
    setParameters (params);
    snapSmoothersToTargets();
    clearAudioState();
}

void ReverbEngine::snapSmoothersToTargets() noexcept
{
    for (auto& smoother : smoothers)
        smoother.snapToTarget();
}

void ReverbEngine::clearAudioState() noexcept
{
    auto clearLine = [] (DelayLine& line) { std::fill (line.buffer.begin(), line.buffer.end(), 0.0f); };
    auto clearStage = [&clearLine] (AllpassLine& stage)
    {
        clearLine (stage.line);
        stage.readLowpass = 0.0f;
        stage.writeLowpass = 0.0f;
    };

    clearLine (preDelayLine);
    for (auto& line : tankLines)
        clearLine (line);

    for (auto& channel : diffusers)
        for (auto& stage : channel)
            clearStage (stage);

    for (auto& stage : monoChain)
        clearStage (stage);

    for (auto& channel : channelChains)
        for (auto& stage : channel)
            clearStage (stage);

    for (auto& f : outputFilters)
        f.reset();

    for (auto& f : tankFilters)
        f.reset();

    for (int c = 0; c < Layout::channels; ++c)
    {
        dcInput[c] = 0.0f;
        dcOutput[c] = 0.0f;
        feedbackSample[c] = 0.0f;
    }
}
