#include "ReverbEngine.h"

#include "Clamp.h"
#include "Float8.h"
#include "FloatBits.h"
#include "BiquadPair.h"
#include "ForcedInline.h"
#include "LineReads.h"
#include "ShelfDesign.h"
#include "StageLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
    // Fixed delays of the tank's diffusers: left channel, then right.
    constexpr float diffuserDelayMs[8] = { 47.0f, 79.0f, 131.0f, 211.0f, 53.0f, 89.0f, 113.0f, 199.0f };
    constexpr float diffuserGain = 0.7f; // and no boost

    // How much shorter each right-chain stage is than its left partner at full spread:
    // 27 down to 9 in seven equal steps, the last value first.
    constexpr double rightChainOffsets[8] = { 9.0, 27.0, 171.0 / 7.0, 153.0 / 7.0,
                                              135.0 / 7.0, 117.0 / 7.0, 99.0 / 7.0, 81.0 / 7.0 };

    // Every modulated stage lengthens its delay by up to twice this, and the lines are
    // sized for it, so a deeper modulation must never reach the engine.
    constexpr float largestSizeScale = 1.1f;
    constexpr float modulationHeadroomMs = 10.0f;

    constexpr uint32_t lfoSeed = 0x2468ACEu;

    // The larger and the smaller of v and a bound; a NaN v gives the bound, so a NaN
    // control value can never become a delay below 2 samples or outside a line.
    inline float largerOf (float v, float bound) noexcept  { return v > bound ? v : bound; }
    inline float smallerOf (float v, float bound) noexcept { return v < bound ? v : bound; }

    // v replaced by hi only when it exceeds hi; a NaN passes.
    inline float atMost (float v, float hi) noexcept  { return v > hi ? hi : v; }

    // x, or 0 when x is an infinity or a NaN; a compare and a select, no branch.
    inline float finiteOrZero (float x) noexcept
    {
        return std::fabs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
    }

    inline bool isFinite (float x) noexcept
    {
        return std::fabs (x) <= std::numeric_limits<float>::max();
    }

    inline bool sameBits (float a, float b) noexcept
    {
        return bitsOf (a) == bitsOf (b);
    }

    // The first frame in which either channel is not finite, or numSamples. Finite audio
    // costs one pass without a branch per sample: an infinity or a NaN has every exponent bit set.
    int firstNonFiniteFrame (const float* left, const float* right, int numSamples) noexcept
    {
        constexpr uint32_t exponentBits = 0x7F800000u;
        uint32_t anyNonFinite = 0;
        for (int i = 0; i < numSamples; ++i)
            anyNonFinite |= (uint32_t) ((bitsOf (left[i]) & exponentBits) == exponentBits)
                          | (uint32_t) ((bitsOf (right[i]) & exponentBits) == exponentBits);

        if (anyNonFinite == 0)
            return numSamples;

        int i = 0;
        while (isFinite (left[i]) && isFinite (right[i]))
            ++i;
        return i;
    }

    // A modulated stage's unmodulated delay in whole samples, at least 2.
    inline float roundedBaseDelay (float baseMs, float sizeScale, float sr) noexcept
    {
        return largerOf (std::round (baseMs * sizeScale * 0.001f * sr), 2.0f);
    }

    // A parabolic approximation of sin (2 pi phase), within -1..1, for four or eight phases.
    template <typename Vector>
    QUILLMERE_FORCED_INLINE Vector lfoSine (Vector phase) noexcept
    {
        const Vector p = 1.0f - 2.0f * phase;
        const Vector t = (4.0f * p) * (1.0f - absOf (p));
        return (t * absOf (t) - t) * 0.225f + t;
    }

    inline float softClip (float x) noexcept
    {
        const float magnitude = std::fabs (x);
        if (magnitude < 0.7f)
            return x;

        const float shaped = 0.7f + 0.3f * std::tanh ((magnitude - 0.7f) / 0.3f);
        return x < 0.0f ? -shaped : shaped;
    }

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
    params.mix = 0.5f;
    params.preDelayMs = 0.0f;
    params.size = 0.91f;
    params.diffusion = 0.91f;
    params.feedback = 0.0f;
    params.modDepthMs = 0.6f;
    params.modRate = 0.15f;
    params.spread = 1.0f;
    params.lowShelfGainDb = 0.0f;
    params.highShelfGainDb = 0.0f;
    params.shelfSlope = 0.0f;
    params.freeze = false;
    params.muteInput = false;
    params.rotationShare = 0.0f;
    params.tankDelayMs = 0.0f;
    params.clipCeiling = 1.0f;
    params.lowDiffusionBoost = 1.0f;

    distributeDelayTimes();

    __builtin_cpu_init();
    useAvx2 = __builtin_cpu_supports ("avx2");
}

void ReverbEngine::distributeDelayTimes()
{
    // The ratio r for which 24 geometrically spaced times from 27 ms sum to 945 ms.
    double lo = 1.0, hi = 20.0;

    for (int iteration = 0; iteration < 80; ++iteration)
    {
        const double mid = (hi + lo) * 0.5;
        double sum = 0.0;

        for (int k = 0; k < 24; ++k)
            sum += std::pow (mid, (double) k / 23.0) * 27.0;

        if (sum > 945.0)
            hi = mid;
        else
            lo = mid;
    }

    const double ratio = lo;

    // Deal the times so that the left chain takes every third one and the mono chain
    // gets an even spread of the rest.
    int monoCount = 0, leftCount = 0;

    for (int k = 0; k < 24; ++k)
    {
        const float time = (float) (std::pow (ratio, (double) k / 23.0) * 27.0);

        if ((16 * k) / 24 == (16 * k + 16) / 24 || monoCount == 16)
            baseDelayMs[16 + leftCount++] = time;
        else
            baseDelayMs[monoCount++] = time;
    }

    double leftSum = 0.0;
    for (int i = 0; i < 8; ++i)
        leftSum += (double) baseDelayMs[16 + i];

    for (int i = 0; i < 8; ++i)
        baseDelayMs[24 + i] = (float) ((1.0 - rightChainOffsets[i] / leftSum) * (double) baseDelayMs[16 + i]);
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

    const float sr = sampleRate;
    const bool infinite = params.freeze || params.feedback >= 0.995f;

    sizeScale.target = clampValue (params.size, 0.0f, 1.0f) * 1.09f + 0.01f;
    spread.target = clampValue (params.spread, 0.0f, 1.0f);
    mix.target = params.mix;
    preDelaySamples.target = clampValue (params.preDelayMs, 0.0f, 2000.0f) * 0.001f * sr;

    const float diffusion = clampValue (params.diffusion, 0.0f, 1.0f);
    if (diffusionInput.changeTo ({ diffusion }))
        allpassGain.target = atMost (std::pow (diffusion, 0.935f), 0.995f);
    dryBlend.target = clampValue ((diffusion - 0.98f) / 0.02f, 0.0f, 1.0f);

    // The shelves and the tank's peak scan cost far more than everything else here
    // together; the record repeats them nearly every block.
    if (shelfInputs.changeTo ({ params.lowShelfGainDb, params.highShelfGainDb, params.shelfSlope, sr }))
        deriveShelves();

    if (infinite)
    {
        tankFeedback.target = 1.0f;
        filterBlend.target = 0.0f;
    }
    else
    {
        tankFeedback.target = clampValue (params.feedback, 0.0f, 1.0f) * 0.97f;
        filterBlend.target = 1.0f;
    }

    rotationShare.target = clampValue (params.rotationShare, 0.0f, 1.0f);

    const float ceiling = clampValue (params.clipCeiling, 1.0f, 4.0f);
    clipPostGain = ceiling;
    clipPreGain = 1.0f / ceiling;

    lowDiffusionBoost = clampValue (params.lowDiffusionBoost, 0.0f, 1.0f);
    tankDelaySamples.target = clampValue (params.tankDelayMs, 0.0f, 2000.0f) * 0.001f * sr;
    inputGain.target = (params.freeze || params.muteInput) ? 0.0f : 1.0f;
    modDepthMs.target = infinite ? 0.0f : clampValue (params.modDepthMs, 0.0f, 5.0f);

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

// The twelve smoothers side by side for the duration of a block, stepped four at a time.
// Only the current values move while a block runs: they are copied in from the smoothers
// at its start and back at its end. Each lane rounds as OnePoleSmoother::step does.
struct ReverbEngine::SmootherLanes
{
    enum Lane { size, dryBlend, spread, mix, preDelay, gain, feedback, share, tankDelay, filterBlend, input, depth, count };

    // The smoother that each lane holds, in lane order: every smoother of the engine, so the
    // preparation snaps them to their targets through this list too.
    static constexpr OnePoleSmoother ReverbEngine::* smoothers[count] = {
        &ReverbEngine::sizeScale, &ReverbEngine::dryBlend, &ReverbEngine::spread, &ReverbEngine::mix,
        &ReverbEngine::preDelaySamples, &ReverbEngine::allpassGain, &ReverbEngine::tankFeedback,
        &ReverbEngine::rotationShare, &ReverbEngine::tankDelaySamples, &ReverbEngine::filterBlend,
        &ReverbEngine::inputGain, &ReverbEngine::modDepthMs
    };

    alignas (16) float current[count];
    alignas (16) float target[count];
    alignas (16) float coefficient[count];

    explicit SmootherLanes (const ReverbEngine& engine) noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            const OnePoleSmoother& s = engine.*smoothers[k];
            current[k] = s.current;
            target[k] = s.target;
            coefficient[k] = s.coefficient;
        }
    }

    void storeInto (ReverbEngine& engine) const noexcept
    {
        for (int k = 0; k < count; ++k)
            (engine.*smoothers[k]).current = current[k];
    }

    QUILLMERE_FORCED_INLINE void step() noexcept
    {
        static_assert (count % 4 == 0, "the lanes fill whole vectors");

        for (int k = 0; k < count; k += 4)
        {
            const Float4 t = loadFloat4 (target + k);
            storeFloat4 (current + k, (loadFloat4 (current + k) - t) * loadFloat4 (coefficient + k) + t);
        }
    }
};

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

    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 4; ++j)
            diffusers[c][j].line.prepare (8 + (int) (diffuserDelayMs[4 * c + j] * 0.001f * sr));

    auto modulatedLineLength = [sr] (float baseMs)
    {
        return 8 + (int) ((baseMs * largestSizeScale + modulationHeadroomMs) * 0.001f * sr);
    };

    for (int j = 0; j < 16; ++j)
        monoChain[j].line.prepare (modulatedLineLength (baseDelayMs[j]));

    // Spread moves a right-chain stage between its own time and its left partner's.
    for (int l = 0; l < 8; ++l)
    {
        channelChains[0][l].line.prepare (modulatedLineLength (baseDelayMs[16 + l]));
        channelChains[1][l].line.prepare (modulatedLineLength (std::max (baseDelayMs[16 + l], baseDelayMs[24 + l])));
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

    for (int k = 0; k < 32; ++k)
    {
        lfoPhase[k] = nextDraw() * drawScale;
        lfoRateScale[k] = nextDraw() * 0.8f * drawScale + 0.6f;
    }

    allpassLowpassCoeff = 1.0f - std::exp (-1256.6371f / sr); // 200 Hz

    sizeScale.coefficient = smoothingCoefficient (0.3f, sr);
    dryBlend.coefficient = smoothingCoefficient (0.05f, sr);
    spread.coefficient = smoothingCoefficient (0.3f, sr);
    mix.coefficient = smoothingCoefficient (0.05f, sr);
    preDelaySamples.coefficient = smoothingCoefficient (0.2f, sr);
    allpassGain.coefficient = smoothingCoefficient (0.05f, sr);
    tankFeedback.coefficient = smoothingCoefficient (0.05f, sr);
    rotationShare.coefficient = smoothingCoefficient (0.05f, sr);
    tankDelaySamples.coefficient = smoothingCoefficient (0.3f, sr);
    filterBlend.coefficient = smoothingCoefficient (0.05f, sr);
    // 20 ms as the single-precision product, one step above the float nearest 0.02.
    inputGain.coefficient = smoothingCoefficient (20.0f * 0.001f, sr);
    modDepthMs.coefficient = smoothingCoefficient (0.05f, sr);

    prepared = true;
    setParameters (params);
    snapSmoothersToTargets();
    clearAudioState();
}

void ReverbEngine::snapSmoothersToTargets() noexcept
{
    for (auto smoother : SmootherLanes::smoothers)
        (this->*smoother).snapToTarget();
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

    for (int c = 0; c < 2; ++c)
    {
        dcInput[c] = 0.0f;
        dcOutput[c] = 0.0f;
        feedbackSample[c] = 0.0f;
    }
}

// The pieces of process are forced inline: as calls they would pass the lanes through
// memory and reload what they use at every step, and only inlined code is compiled for
// the instruction set of the function it ends up in.

// The smoothed values that one sample uses.
struct ReverbEngine::SampleControls
{
    float gain, boost;
    float inputGain, preDelay, tankDelay, filterBlend, feedback, share, dryBlend, wet;
    float shortestDelay; // of the modulated lanes

    // Below 2 samples the tank is not read and its diffusers are left alone.
    bool readsTank() const noexcept { return tankDelay >= 2.0f; }
};

// What a sample brings to the mono and channel chains.
struct ReverbEngine::SampleHead
{
    float uPre, monoInput, tankL, tankR;
};

// A sample's input after the pre-delay, and what its diffusers take in.
struct ReverbEngine::SampleInput
{
    float uPre, tankA, tankB;
};

// The rounded base delays and the boost's power change only while size, spread or the
// gain glide, so over a block they are recomputed only when those values change. The
// first sample always computes them: a NaN start key would match a NaN control value.
struct ReverbEngine::ControlCache
{
    float roundedDelay[StageLanes::modulatedLanes];
    bool haveRounded = false;
    float roundedForSize = 0.0f;
    float roundedForSpread = 0.0f;
    bool haveBoost = false;
    float boostForGain = 0.0f;
    float boostPower = 0.0f;
};

// The shelf pairs of the tank and of the output, and the DC blockers, for the duration of a
// block: the two channels of each side by side, in lanes 0 and 1. Copied in from the Biquads
// and the DC states at the start of the block and back at its end.
struct ReverbEngine::FilterLanes
{
    BiquadPair tankLow, tankHigh, outputLow, outputHigh;
    Float4 dcInput, dcOutput;

    explicit FilterLanes (const ReverbEngine& e) noexcept
        : tankLow (e.tankFilters[0], e.tankFilters[2]),
          tankHigh (e.tankFilters[1], e.tankFilters[3]),
          outputLow (e.outputFilters[0], e.outputFilters[1]),
          outputHigh (e.outputFilters[2], e.outputFilters[3]),
          dcInput { e.dcInput[0], e.dcInput[1], 0.0f, 0.0f },
          dcOutput { e.dcOutput[0], e.dcOutput[1], 0.0f, 0.0f }
    {
    }

    void storeInto (ReverbEngine& e) const noexcept
    {
        tankLow.storeInto (e.tankFilters[0], e.tankFilters[2]);
        tankHigh.storeInto (e.tankFilters[1], e.tankFilters[3]);
        outputLow.storeInto (e.outputFilters[0], e.outputFilters[1]);
        outputHigh.storeInto (e.outputFilters[2], e.outputFilters[3]);

        for (int c = 0; c < 2; ++c)
        {
            e.dcInput[c] = dcInput[c];
            e.dcOutput[c] = dcOutput[c];
        }
    }
};

// Calls visit (lane, stage) for each of the 40 all-pass stages.
template <typename Visit>
void ReverbEngine::forEachStage (Visit&& visit)
{
    for (int j = 0; j < 16; ++j)
        visit (StageLanes::monoLane (j), monoChain[j]);

    for (int c = 0; c < 2; ++c)
        for (int l = 0; l < 8; ++l)
            visit (StageLanes::channelLane (c, l), channelChains[c][l]);

    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 4; ++j)
            visit (StageLanes::diffuserLane (c, j), diffusers[c][j]);
}

// Steps every smoother once, takes the sample's values from them, advances the
// oscillators and writes the sample's delays of the modulated lanes to `delays`.
template <bool wide>
QUILLMERE_FORCED_INLINE ReverbEngine::SampleControls ReverbEngine::advanceControls (float* delays, SmootherLanes& smoothed,
                                                                                    ControlCache& cache, float sr) noexcept
{
    using Lane = SmootherLanes::Lane;
    smoothed.step();
    const float* const now = smoothed.current;

    const float g = now[Lane::gain];
    if (! cache.haveBoost || ! sameBits (g, cache.boostForGain))
    {
        cache.haveBoost = true;
        cache.boostForGain = g;
        cache.boostPower = atMost (std::pow (g, 0.75f), 0.995f);
    }

    const float size = now[Lane::size];
    const float depth = now[Lane::depth] * 0.001f * sr * smallerOf (size, 1.0f);
    const float inc = lfoRateHz / sr;
    const float spreadNow = now[Lane::spread];

    if (! cache.haveRounded || ! sameBits (size, cache.roundedForSize) || ! sameBits (spreadNow, cache.roundedForSpread))
    {
        cache.haveRounded = true;
        cache.roundedForSize = size;
        cache.roundedForSpread = spreadNow;

        for (int j = 0; j < 16; ++j)
            cache.roundedDelay[StageLanes::monoLane (j)] = roundedBaseDelay (baseDelayMs[j], size, sr);

        // At spread 0 the right chain uses the left chain's times, at spread 1 its own.
        for (int l = 0; l < 8; ++l)
        {
            const float leftMs = baseDelayMs[16 + l];
            const float rightMs = (baseDelayMs[24 + l] - leftMs) * spreadNow + leftMs;
            cache.roundedDelay[StageLanes::channelLane (0, l)] = roundedBaseDelay (leftMs, size, sr);
            cache.roundedDelay[StageLanes::channelLane (1, l)] = roundedBaseDelay (rightMs, size, sr);
        }
    }

    // The oscillators advance at every sample whatever the depth; the modulation only
    // lengthens a delay. Four oscillators at a time (eight in the wide loop), with the wrap
    // as a select. Oscillator k drives lane k.
    const bool modulated = depth > 0.000001f;
    Float4 shortest = splat (std::numeric_limits<float>::infinity());

    if constexpr (wide)
    {
        Float8 shortest8 = splat8 (std::numeric_limits<float>::infinity());

        for (int k = 0; k < StageLanes::modulatedLanes; k += 8)
        {
            Float8 phase = splat8 (inc) * loadFloat8 (lfoRateScale + k) + loadFloat8 (lfoPhase + k);
            phase = phase >= 1.0f ? phase - 1.0f : phase;
            storeFloat8 (lfoPhase + k, phase);

            const Float8 s = modulated ? lfoSine (phase) : splat8 (0.0f);
            const Float8 d = loadFloat8 (cache.roundedDelay + k) + (s + 1.0f) * depth;
            const Float8 clamped = d > 2.0f ? d : splat8 (2.0f);
            storeFloat8 (delays + k, clamped);
            shortest8 = clamped < shortest8 ? clamped : shortest8;
        }

        shortest = select4 (lowHalf (shortest8) < highHalf (shortest8), lowHalf (shortest8), highHalf (shortest8));
    }
    else
    {
        for (int k = 0; k < StageLanes::modulatedLanes; k += 4)
        {
            Float4 phase = splat (inc) * loadFloat4 (lfoRateScale + k) + loadFloat4 (lfoPhase + k);
            phase = select4 (phase >= splat (1.0f), phase - 1.0f, phase);
            storeFloat4 (lfoPhase + k, phase);

            const Float4 s = modulated ? lfoSine (phase) : splat (0.0f);
            const Float4 d = loadFloat4 (cache.roundedDelay + k) + (s + 1.0f) * depth;
            const Float4 clamped = select4 (d > splat (2.0f), d, splat (2.0f));
            storeFloat4 (delays + k, clamped);
            shortest = select4 (clamped < shortest, clamped, shortest);
        }
    }

    SampleControls c;
    c.gain = g;
    // g^0.75 exceeds g below 1, so the low frequencies of the modulated stages see g + b.
    c.boost = (cache.boostPower - g) * lowDiffusionBoost;
    c.inputGain = now[Lane::input];
    c.preDelay = now[Lane::preDelay];
    c.tankDelay = now[Lane::tankDelay];
    c.filterBlend = now[Lane::filterBlend];
    c.feedback = now[Lane::feedback];
    c.share = now[Lane::share];
    c.dryBlend = now[Lane::dryBlend];
    c.wet = now[Lane::mix];
    c.shortestDelay = smallerOf (smallerOf (shortest[0], shortest[1]), smallerOf (shortest[2], shortest[3]));
    return c;
}

// The start of a sample: input and pre-delay, then the tank read, or the feedback itself
// while the tank is not read. It pushes feedbackSample into the tank lines.
QUILLMERE_FORCED_INLINE ReverbEngine::SampleInput ReverbEngine::readInput (float dryL, float dryR,
                                                                          const SampleControls& c) noexcept
{
    // An infinite or NaN input (or two huge ones whose sum overflows) would stay in the
    // lines and the feedback for good, so it enters the network as silence; its dry part
    // is left alone. Finite values pass unchanged.
    float u = finiteOrZero ((dryL + dryR) * c.inputGain);

    // The read follows the push, so the pre-delay is one less than the smoothed value;
    // below 2 samples it is off.
    preDelayLine.push (u);
    if (c.preDelay >= 2.0f)
        u = preDelayLine.readCubic (c.preDelay);

    tankLines[0].push (feedbackSample[0]);
    tankLines[1].push (feedbackSample[1]);

    if (! c.readsTank())
        return SampleInput { u, feedbackSample[0], feedbackSample[1] };

    return SampleInput { u, tankLines[0].readCubic (c.tankDelay), tankLines[1].readCubic (c.tankDelay * 1.07f) };
}

// readInput for the four samples of a chunk, whose tank reads are all at least
// StageLanes::minimumChunkDelay: the pushes first, then each line's four reads at once.
// tankSlot receives the slot that each sample's push into the tank lines filled.
QUILLMERE_FORCED_INLINE void ReverbEngine::readChunkInputs (const float* left, const float* right,
                                                            const SampleControls* c, SampleInput* in,
                                                            int* tankSlot) noexcept
{
    constexpr int size = StageLanes::chunkSize;

    // Each read follows its sample's push, so the first sample reads one slot on from the
    // line's position now. The later pushes fill slots that an earlier sample's read at 2
    // or more samples (pre-delay) or at minimumChunkDelay or more (tank) never reaches.
    const uint32_t preDelayFirst = (uint32_t) preDelayLine.writePos + 1u;
    const uint32_t tankFirst = (uint32_t) tankLines[0].writePos + 1u; // both tank lines have the same length

    LineReads::prefetchForWriting (preDelayLine.buffer.data(), (uint32_t) preDelayLine.mask, preDelayFirst);
    for (auto& line : tankLines)
        LineReads::prefetchForWriting (line.buffer.data(), (uint32_t) line.mask, tankFirst);

    float u[size];
    for (int q = 0; q < size; ++q)
    {
        u[q] = finiteOrZero ((left[q] + right[q]) * c[q].inputGain);
        preDelayLine.push (u[q]);
        tankSlot[q] = tankLines[0].writePos;
        tankLines[0].push (feedbackSample[0]);
        tankLines[1].push (feedbackSample[1]);
    }

    const Float4 preDelay { c[0].preDelay, c[1].preDelay, c[2].preDelay, c[3].preDelay };
    const Float4 tankDelay { c[0].tankDelay, c[1].tankDelay, c[2].tankDelay, c[3].tankDelay };

    alignas (16) float delayed[size] = {};
    if (__builtin_ia32_movmskps ((Float4) (preDelay >= 2.0f)) != 0)
        storeFloat4 (delayed, LineReads::cubicOfConsecutiveSamples (preDelayLine.buffer.data(),
                                                                    (uint32_t) preDelayLine.mask, preDelayFirst, preDelay));

    alignas (16) float tankA[size], tankB[size];
    storeFloat4 (tankA, LineReads::cubicOfConsecutiveSamples (tankLines[0].buffer.data(), (uint32_t) tankLines[0].mask,
                                                              tankFirst, tankDelay));
    storeFloat4 (tankB, LineReads::cubicOfConsecutiveSamples (tankLines[1].buffer.data(), (uint32_t) tankLines[1].mask,
                                                              tankFirst, tankDelay * 1.07f));

    for (int q = 0; q < size; ++q)
        in[q] = SampleInput { c[q].preDelay >= 2.0f ? delayed[q] : u[q], tankA[q], tankB[q] };
}

// What a sample brings to the chains, from its input and its diffused tank reads (or the
// feedback): tank filters, and the rotation into the channel chains.
QUILLMERE_FORCED_INLINE ReverbEngine::SampleHead ReverbEngine::mixTank (float uPre, float tankA, float tankB,
                                                                        const SampleControls& c,
                                                                        FilterLanes& filters) noexcept
{
    // Tank filters, faded in or out by filterBlend; tank line A in lane 0, B in lane 1.
    const Float4 tank { tankA, tankB, 0.0f, 0.0f };
    const Float4 filtered = filters.tankHigh.process (filters.tankLow.process (tank));
    const Float4 blended = (1.0f - c.filterBlend) * tank + (filtered * tankNormGain) * c.filterBlend;
    const float h = blended[0];
    const float gt = blended[1];

    // Rotation by +30 degrees into the channel chains; the rest goes to the mono input.
    const float u = uPre + ((1.0f - c.share) * c.feedback) * h;
    const float k = c.share * c.feedback;
    return SampleHead { uPre, u, (h * 0.8660254f - gt * 0.5f) * k, (gt * 0.8660254f + h * 0.5f) * k };
}

// The part of a sample before the mono chain, one stage after the other.
QUILLMERE_FORCED_INLINE ReverbEngine::SampleHead ReverbEngine::runHead (float dryL, float dryR, const SampleControls& c,
                                                                        StageLanes& lanes, FilterLanes& filters,
                                                                        float lowpass) noexcept
{
    SampleInput in = readInput (dryL, dryR, c);

    if (c.readsTank())
    {
        for (int channel = 0; channel < 2; ++channel)
            lanes.prepareReads (StageLanes::diffuserLane (channel, 0), diffuserGain, 0.0f, lowpass);

        for (int j = 0; j < 4; ++j)
        {
            in.tankA = lanes.process (StageLanes::diffuserLane (0, j), in.tankA, diffuserGain, 0.0f, lowpass);
            in.tankB = lanes.process (StageLanes::diffuserLane (1, j), in.tankB, diffuserGain, 0.0f, lowpass);
        }
    }

    return mixTank (in.uPre, in.tankA, in.tankB, c, filters);
}

namespace
{
    // Only the serial part of the chains is left here: a stage's reads were prepared
    // beforehand.
    QUILLMERE_FORCED_INLINE float runMonoChain (StageLanes& lanes, float u, float gain, float boost, float lowpass) noexcept
    {
        for (int j = 0; j < 16; ++j)
            u = lanes.process (StageLanes::monoLane (j), u, gain, boost, lowpass);

        return u;
    }

    // The two channel chains share no state, so running them side by side lets their
    // stages overlap in the processor without changing a single result.
    QUILLMERE_FORCED_INLINE void runChannelChains (StageLanes& lanes, float& yL, float& yR, float gain, float boost,
                                                   float lowpass) noexcept
    {
        for (int l = 0; l < 8; ++l)
        {
            yL = lanes.process (StageLanes::channelLane (0, l), yL, gain, boost, lowpass);
            yR = lanes.process (StageLanes::channelLane (1, l), yR, gain, boost, lowpass);
        }
    }
}

// Dry blend, soft clip into the feedback, output filters and the mix of one sample, in place.
QUILLMERE_FORCED_INLINE void ReverbEngine::runTail (float& left, float& right, float uPre, float yL, float yR,
                                                    const SampleControls& c, FilterLanes& filters) noexcept
{
    const float zL = (uPre - yL) * c.dryBlend + yL;
    const float zR = (uPre - yR) * c.dryBlend + yR;

    feedbackSample[0] = softClip (zL * clipPreGain) * clipPostGain;
    feedbackSample[1] = softClip (zR * clipPreGain) * clipPostGain;

    // Output shelves and DC blockers, left channel in lane 0, right in lane 1.
    const Float4 w = filters.outputHigh.process (filters.outputLow.process (Float4 { zL, zR, 0.0f, 0.0f }));
    const Float4 o = (w - filters.dcInput) + filters.dcOutput * 0.9995f;
    filters.dcInput = w;
    filters.dcOutput = o;

    left = (1.0f - c.wet) * left + o[0] * c.wet;
    right = (1.0f - c.wet) * right + o[1] * c.wet;
}

// One sample, one stage after the other.
QUILLMERE_FORCED_INLINE void ReverbEngine::runSample (float& left, float& right, const SampleControls& c,
                                                      const float* delays, StageLanes& lanes, FilterLanes& filters,
                                                      float lowpass) noexcept
{
    std::memcpy (lanes.delay, delays, StageLanes::modulatedLanes * sizeof (float));
    for (int k = 0; k < StageLanes::modulatedLanes; k += StageLanes::groupSize)
        lanes.prepareReads (k, c.gain, c.boost, lowpass);

    const SampleHead head = runHead (left, right, c, lanes, filters, lowpass);
    const float u = runMonoChain (lanes, head.monoInput, c.gain, c.boost, lowpass);
    float yL = head.tankL + u;
    float yR = head.tankR + u;
    runChannelChains (lanes, yL, yR, c.gain, c.boost, lowpass);
    runTail (left, right, head.uPre, yL, yR, c, filters);
}

// Four samples, each stage for the four of them at once. Only for samples whose tank reads
// and stage delays are all at least StageLanes::minimumChunkDelay.
template <bool wide>
QUILLMERE_FORCED_INLINE void ReverbEngine::runChunk (float* left, float* right, const SampleControls* c,
                                                     const ChunkDelays& delays, StageLanes& lanes, FilterLanes& filters,
                                                     float lowpass) noexcept
{
    constexpr int size = StageLanes::chunkSize;
    static_assert (size == 4, "the per-sample values below are written out for four samples");

    // The heads come first. Each pushes the feedback of the sample before it into the tank
    // lines, which only the first one knows yet; the others push a stand-in, replaced as
    // soon as the feedback is known. A tank read at minimumChunkDelay or more reaches none of them.
    SampleInput in[size];
    int tankSlot[size];
    readChunkInputs (left, right, c, in, tankSlot);

    // The diffusers, with their fixed delays.
    constexpr int firstDiffuser = StageLanes::diffuserLane (0, 0);
    Float4 diffuserDelay[8];
    for (int k = 0; k < 8; ++k)
        diffuserDelay[k] = splat (lanes.delay[firstDiffuser + k]);

    const float diffuserGains[size] = { diffuserGain, diffuserGain, diffuserGain, diffuserGain };
    const float noBoost[size] = {};
    lanes.prepareChunkReads<wide> (firstDiffuser, 8, diffuserDelay, loadFloat4 (diffuserGains), loadFloat4 (noBoost), lowpass);

    // The two diffuser chains side by side, tank line A's in lane 0.
    StageLanes::LanePair tank[size];
    for (int q = 0; q < size; ++q)
        tank[q] = StageLanes::LanePair { in[q].tankA, in[q].tankB, 0.0f, 0.0f };

    for (int j = 0; j < 4; ++j)
        lanes.processChunkOfPair (StageLanes::diffuserLane (0, j), StageLanes::diffuserLane (1, j), tank, diffuserGains,
                                  noBoost, lowpass);

    SampleHead head[size];
    for (int q = 0; q < size; ++q)
        head[q] = mixTank (in[q].uPre, tank[q][0], tank[q][1], c[q], filters);

    const float gain[size] = { c[0].gain, c[1].gain, c[2].gain, c[3].gain };
    const float boost[size] = { c[0].boost, c[1].boost, c[2].boost, c[3].boost };

    // The delays come sample by sample; the stages take them lane by lane.
    Float4 laneDelay[StageLanes::modulatedLanes];
    for (int k = 0; k < StageLanes::modulatedLanes; k += size)
    {
        Float4 d0 = loadFloat4 (delays[0] + k), d1 = loadFloat4 (delays[1] + k);
        Float4 d2 = loadFloat4 (delays[2] + k), d3 = loadFloat4 (delays[3] + k);
        transpose4 (d0, d1, d2, d3);
        laneDelay[k] = d0;
        laneDelay[k + 1] = d1;
        laneDelay[k + 2] = d2;
        laneDelay[k + 3] = d3;
    }

    lanes.prepareChunkReads<wide> (0, StageLanes::modulatedLanes, laneDelay, loadFloat4 (gain), loadFloat4 (boost), lowpass);

    float u[size] = { head[0].monoInput, head[1].monoInput, head[2].monoInput, head[3].monoInput };
    for (int j = 0; j < 16; ++j)
        lanes.processChunk (StageLanes::monoLane (j), u, gain, boost, lowpass);

    // The two channel chains side by side, the left one's in lane 0.
    StageLanes::LanePair y[size];
    for (int q = 0; q < size; ++q)
        y[q] = StageLanes::LanePair { head[q].tankL + u[q], head[q].tankR + u[q], 0.0f, 0.0f };

    for (int l = 0; l < 8; ++l)
        lanes.processChunkOfPair (StageLanes::channelLane (0, l), StageLanes::channelLane (1, l), y, gain, boost, lowpass);

    for (int q = 0; q < size; ++q)
    {
        runTail (left[q], right[q], head[q].uPre, y[q][0], y[q][1], c[q], filters);

        if (q + 1 < size)
        {
            tankLines[0].buffer[(std::size_t) tankSlot[q + 1]] = feedbackSample[0];
            tankLines[1].buffer[(std::size_t) tankSlot[q + 1]] = feedbackSample[1];
        }
    }
}

void ReverbEngine::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // Unprepared, the engine has no lines to run and no mix to blend with. Silence is
    // finite whatever the input, and a host that forgot to prepare hears that at once
    // rather than a dry signal that seems to work.
    if (! prepared)
    {
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);
        return;
    }

    if (useAvx2)
        processWithAvx2 (left, right, numSamples);
    else
        processWithBaseline (left, right, numSamples);

    recoverFromOverflow (left, right, numSamples);
}

// Finite input can still overflow inside the network (values near the largest float meet
// gains above 1 in the stages and shelves). A non-finite sample sent on would poison
// everything after the plug-in, so from the first non-finite frame of the block on both
// channels are written as silence; finite output, however loud, is left as it is. Every
// value the loop writes, in a line, a lowpass or a filter, flows into the DC blockers in
// the same sample, and a non-finite value there never leaves: their outputs and the
// feedback tell whether anything in the state went bad, also when the mix hid it. Then
// the state is cleared and the smoothers are put on their targets, as a preparation does,
// so the next block is finite again.
void ReverbEngine::recoverFromOverflow (float* left, float* right, int numSamples) noexcept
{
    const int firstBad = firstNonFiniteFrame (left, right, numSamples);
    const bool stateWentBad = ! (isFinite (dcOutput[0]) && isFinite (dcOutput[1])
                                 && isFinite (feedbackSample[0]) && isFinite (feedbackSample[1]));

    if (firstBad == numSamples && ! stateWentBad)
        return;

    std::fill (left + firstBad, left + numSamples, 0.0f);
    std::fill (right + firstBad, right + numSamples, 0.0f);
    clearAudioState();
    snapSmoothersToTargets();
}

template <bool wide>
QUILLMERE_FORCED_INLINE void ReverbEngine::runBlock (float* left, float* right, int numSamples) noexcept
{
    const float sr = sampleRate;
    const float lowpass = allpassLowpassCoeff;

    StageLanes lanes;
    forEachStage ([&lanes] (int lane, AllpassLine& stage) { lanes.load (lane, stage); });

    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 4; ++j)
            lanes.delay[StageLanes::diffuserLane (c, j)] = largerOf (diffuserDelayMs[4 * c + j] * 0.001f * sr, 2.0f);

    // A chunk also needs the diffusers' delays to be long enough; they are at any usual rate.
    bool diffusersAllowChunks = true;
    for (int k = StageLanes::diffuserLane (0, 0); k < StageLanes::maxLanes; ++k)
        diffusersAllowChunks = diffusersAllowChunks && lanes.delay[k] >= StageLanes::minimumChunkDelay;

    SmootherLanes smoothed (*this);
    FilterLanes filters (*this);
    ControlCache cache;
    constexpr int chunkSize = StageLanes::chunkSize;
    constexpr float minimumDelay = StageLanes::minimumChunkDelay;

    // Four samples at a time where every delay allows it: then each stage runs the four
    // at once, which takes far fewer instructions than four single samples. Otherwise, and
    // for the samples left over at the end of the block, one sample at a time. The order
    // of the operations on every value is the same either way.
    int i = 0;
    for (; i + chunkSize <= numSamples; i += chunkSize)
    {
        SampleControls c[chunkSize];
        alignas (16) ChunkDelays delays;
        bool chunkable = diffusersAllowChunks;

        for (int q = 0; q < chunkSize; ++q)
        {
            c[q] = advanceControls<wide> (delays[q], smoothed, cache, sr);
            chunkable = chunkable && c[q].tankDelay >= minimumDelay && c[q].shortestDelay >= minimumDelay;
        }

        if (chunkable)
            runChunk<wide> (left + i, right + i, c, delays, lanes, filters, lowpass);
        else
            for (int q = 0; q < chunkSize; ++q)
                runSample (left[i + q], right[i + q], c[q], delays[q], lanes, filters, lowpass);
    }

    for (; i < numSamples; ++i)
    {
        alignas (16) float delays[StageLanes::modulatedLanes];
        const SampleControls c = advanceControls<wide> (delays, smoothed, cache, sr);
        runSample (left[i], right[i], c, delays, lanes, filters, lowpass);
    }

    forEachStage ([&lanes] (int lane, AllpassLine& stage) { lanes.store (lane, stage); });
    smoothed.storeInto (*this);
    filters.storeInto (*this);
}

// The same block loop compiled twice: for every x86-64 processor, and for those with AVX2,
// where its vector code takes fewer instructions and its oscillators run eight at a time.
// Vector lanes round like scalar ones and nothing is fused, so both give the same samples.
// (They come after runBlock: GCC inlines a template into a function of another instruction
// set only once it has seen the template's definition.)
void ReverbEngine::processWithBaseline (float* left, float* right, int numSamples) noexcept
{
    runBlock<false> (left, right, numSamples);
}

// MinGW builds cannot keep 32-byte stack slots aligned, so on Windows the AVX2 loop keeps to
// 128-bit vectors.
#if defined (_WIN32) && ! defined (__clang__)
 #define QUILLMERE_AVX2_TARGET __attribute__ ((target ("avx2,prefer-vector-width=128")))
 constexpr bool avx2LoopIsWide = false;
#else
 #define QUILLMERE_AVX2_TARGET __attribute__ ((target ("avx2")))
 constexpr bool avx2LoopIsWide = true;
#endif

QUILLMERE_AVX2_TARGET void ReverbEngine::processWithAvx2 (float* left, float* right, int numSamples) noexcept
{
    runBlock<avx2LoopIsWide> (left, right, numSamples);
}
