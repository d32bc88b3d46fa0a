#include "Reverb.h"

#include "engine/Clamp.h"
#include "engine/ShelfDesign.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace reference
{
namespace
{
    constexpr float diffuserDelayMs[8] = { 47.0f, 79.0f, 131.0f, 211.0f, 53.0f, 89.0f, 113.0f, 199.0f };
    constexpr double rightChainOffsets[8] = { 9.0, 27.0, 171.0 / 7.0, 153.0 / 7.0,
                                              135.0 / 7.0, 117.0 / 7.0, 99.0 / 7.0, 81.0 / 7.0 };

    // The larger and the smaller of v and a bound, where a NaN v gives the bound: so no
    // control value, whatever it is, makes a delay below 2 samples.
    float largerOf (float v, float bound)  { return v > bound ? v : bound; }
    float smallerOf (float v, float bound) { return v < bound ? v : bound; }

    // v, replaced by hi when it exceeds hi.
    float cappedAt (float v, float hi) { return v > hi ? hi : v; }

    bool isFinite (float x) { return std::isfinite (x); }

    // A parabola per half period, close to sin (2 pi phase).
    float lfoSine (float phase)
    {
        const float p = 1.0f - 2.0f * phase;
        const float t = (4.0f * p) * (1.0f - std::fabs (p));
        return (t * std::fabs (t) - t) * 0.225f + t;
    }

    float softClip (float x)
    {
        const float magnitude = std::fabs (x);
        if (magnitude < 0.7f)
            return x;

        const float shaped = 0.7f + 0.3f * std::tanh ((magnitude - 0.7f) / 0.3f);
        return x < 0.0f ? -shaped : shaped;
    }

    void setCoefficients (Biquad& f, const ShelfCoefficients& c)
    {
        f.b0 = c.b0;
        f.b1 = c.b1;
        f.b2 = c.b2;
        f.a1 = c.a1;
        f.a2 = c.a2;
    }
}

// ---- The engine object and its delay times --------------------------------------------

Reverb::Reverb()
{
    // The record of a new engine, until it is given one.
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
}

void Reverb::distributeDelayTimes()
{
    // The ratio r for which the 24 times 27 ms x r^(k / 23) sum to 945 ms.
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

    // Every third time to the left chain, the rest to the mono chain.
    int mono = 0, left = 0;
    for (int k = 0; k < 24; ++k)
    {
        const float time = (float) (std::pow (lo, (double) k / 23.0) * 27.0);
        if ((16 * k) / 24 == (16 * k + 16) / 24 || mono == 16)
            baseDelayMs[16 + left++] = time;
        else
            baseDelayMs[mono++] = time;
    }

    double leftSum = 0.0;
    for (int l = 0; l < 8; ++l)
        leftSum += (double) baseDelayMs[16 + l];

    for (int l = 0; l < 8; ++l)
        baseDelayMs[24 + l] = (float) ((1.0 - rightChainOffsets[l] / leftSum) * (double) baseDelayMs[16 + l]);
}

// ---- Parameter derivation ---------------------------------------------------------------

void Reverb::setParameters (const EngineParams& p)
{
    // A field that is not a finite number keeps its previous value; the flags are taken
    // as given.
    const EngineParams previous = params;
    params = p;
    for (auto field : EngineParams::floatFields)
        if (! isFinite (p.*field))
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
    allpassGain.target = cappedAt (std::pow (diffusion, 0.935f), 0.995f);
    dryBlend.target = clampValue ((diffusion - 0.98f) / 0.02f, 0.0f, 1.0f);

    const float q = params.shelfSlope * 5.5f * params.shelfSlope + 0.5f;
    const ShelfCoefficients lowShelf = designLowShelf (params.lowShelfGainDb, q, sr);
    const ShelfCoefficients highShelf = designHighShelf (params.highShelfGainDb, q, sr);
    for (Biquad* f : { &outputFilters[0], &outputFilters[1], &tankFilters[0], &tankFilters[2] })
        setCoefficients (*f, lowShelf);
    for (Biquad* f : { &outputFilters[2], &outputFilters[3], &tankFilters[1], &tankFilters[3] })
        setCoefficients (*f, highShelf);
    tankNormGain = 1.0f / peakGainOfPair (lowShelf, highShelf, sr);

    tankFeedback.target = infinite ? 1.0f : clampValue (params.feedback, 0.0f, 1.0f) * 0.97f;
    filterBlend.target = infinite ? 0.0f : 1.0f;
    rotationShare.target = clampValue (params.rotationShare, 0.0f, 1.0f);

    clipPostGain = clampValue (params.clipCeiling, 1.0f, 4.0f);
    clipPreGain = 1.0f / clipPostGain;

    lowDiffusionBoost = clampValue (params.lowDiffusionBoost, 0.0f, 1.0f);
    tankDelaySamples.target = clampValue (params.tankDelayMs, 0.0f, 2000.0f) * 0.001f * sr;
    inputGain.target = (params.freeze || params.muteInput) ? 0.0f : 1.0f;
    modDepthMs.target = infinite ? 0.0f : clampValue (params.modDepthMs, 0.0f, 5.0f);
    lfoRateHz = std::pow (50.0f, clampValue (params.modRate, 0.0f, 1.0f)) * 0.1f;
}

// ---- Preparation for a sample rate ------------------------------------------------------

void Reverb::prepare (double newSampleRate)
{
    prepared = false;
    sampleRate = (float) newSampleRate;
    const float sr = sampleRate;

    preDelayLine.prepare ((int) (sr * 2.05f));
    tankLines[0].prepare ((int) (sr * 2.1935f));
    tankLines[1].prepare ((int) (sr * 2.1935f));

    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 4; ++j)
            diffusers[c][j].line.prepare (8 + (int) (diffuserDelayMs[4 * c + j] * 0.001f * sr));

    // Room for the largest size scale, 1.1, and twice the deepest modulation, 5 ms.
    auto longestDelay = [sr] (float baseMs) { return 8 + (int) ((baseMs * 1.1f + 10.0f) * 0.001f * sr); };
    for (int j = 0; j < 16; ++j)
        monoChain[j].line.prepare (longestDelay (baseDelayMs[j]));
    for (int l = 0; l < 8; ++l)
    {
        channelChains[0][l].line.prepare (longestDelay (baseDelayMs[16 + l]));
        channelChains[1][l].line.prepare (longestDelay (std::max (baseDelayMs[16 + l], baseDelayMs[24 + l])));
    }

    uint32_t state = 0x2468ACEu;
    auto draw = [&state]
    {
        state = 1664525u * state + 1013904223u;
        return (float) ((state >> 8) & 0xFFFFu);
    };
    for (int k = 0; k < 32; ++k)
    {
        lfoPhase[k] = draw() * (1.0f / 65536.0f);
        lfoRateScale[k] = draw() * 0.8f * (1.0f / 65536.0f) + 0.6f;
    }

    allpassLowpassCoeff = 1.0f - std::exp (-1256.6371f / sr);

    // Time constants in seconds; the input gain's is the single-precision product 20 x 0.001.
    const std::pair<OnePoleSmoother*, float> timeConstants[] = {
        { &sizeScale, 0.3f }, { &dryBlend, 0.05f }, { &spread, 0.3f }, { &mix, 0.05f }, { &preDelaySamples, 0.2f },
        { &allpassGain, 0.05f }, { &tankFeedback, 0.05f }, { &rotationShare, 0.05f }, { &tankDelaySamples, 0.3f },
        { &filterBlend, 0.05f }, { &inputGain, 20.0f * 0.001f }, { &modDepthMs, 0.05f }
    };
    for (const auto& [smoother, tau] : timeConstants)
        smoother->coefficient = smoothingCoefficient (tau, sr);

    prepared = true;
    setParameters (params);
    for (OnePoleSmoother* s : smoothers())
        s->snapToTarget();
    clearAudioState();
}

void Reverb::clearAudioState()
{
    // The lines' contents only: a write position says nothing once every slot is 0.
    for (DelayLine* line : { &preDelayLine, &tankLines[0], &tankLines[1] })
        std::fill (line->buffer.begin(), line->buffer.end(), 0.0f);

    for (AllpassLine* stage : allStages())
    {
        std::fill (stage->line.buffer.begin(), stage->line.buffer.end(), 0.0f);
        stage->readLowpass = stage->writeLowpass = 0.0f;
    }

    for (int i = 0; i < 4; ++i)
    {
        outputFilters[i].reset();
        tankFilters[i].reset();
    }

    for (int c = 0; c < 2; ++c)
        dcInput[c] = dcOutput[c] = feedbackSample[c] = 0.0f;
}

std::array<AllpassLine*, 40> Reverb::allStages()
{
    std::array<AllpassLine*, 40> stages;
    for (int i = 0; i < 8; ++i)
        stages[(size_t) i] = &diffusers[i / 4][i % 4];
    for (int i = 0; i < 16; ++i)
        stages[(size_t) (8 + i)] = &monoChain[i];
    for (int i = 0; i < 16; ++i)
        stages[(size_t) (24 + i)] = &channelChains[i / 8][i % 8];
    return stages;
}

std::array<OnePoleSmoother*, 12> Reverb::smoothers()
{
    return { &sizeScale, &dryBlend, &spread, &mix, &preDelaySamples, &allpassGain, &tankFeedback, &rotationShare,
             &tankDelaySamples, &filterBlend, &inputGain, &modDepthMs };
}

// ---- Per-sample processing --------------------------------------------------------------

void Reverb::process (float* left, float* right, int numSamples)
{
    if (numSamples <= 0)
        return;

    if (! prepared)
    {
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
        processSample (left[i], right[i]);

    // No sample leaves non-finite: each such one is silence. An overflow in the state
    // starts the engine again as a preparation leaves it.
    for (float* channel : { left, right })
        for (int i = 0; i < numSamples; ++i)
            if (! isFinite (channel[i]))
                channel[i] = 0.0f;

    const bool stateFinite = isFinite (dcOutput[0]) && isFinite (dcOutput[1])
                          && isFinite (feedbackSample[0]) && isFinite (feedbackSample[1]);

    if (! stateFinite)
    {
        clearAudioState();
        for (OnePoleSmoother* s : smoothers())
            s->snapToTarget();
        ++overflows;
    }
}

void Reverb::processSample (float& left, float& right)
{
    const float dryL = left, dryR = right;
    const float sr = sampleRate;

    // 1. Smoothing.
    for (OnePoleSmoother* s : smoothers())
        s->step();

    // 2. Values for this sample.
    StageControls c;
    c.gain = allpassGain.current;
    c.boost = (cappedAt (std::pow (c.gain, 0.75f), 0.995f) - c.gain) * lowDiffusionBoost;
    c.depth = modDepthMs.current * 0.001f * sr * smallerOf (sizeScale.current, 1.0f);
    c.lfoIncrement = lfoRateHz / sr;

    // 3. Input and pre-delay. A non-finite sum enters the network as silence.
    float u = (dryL + dryR) * inputGain.current;
    u = isFinite (u) ? u : 0.0f;
    preDelayLine.push (u);
    if (preDelaySamples.current >= 2.0f)
        u = preDelayLine.readCubic (preDelaySamples.current);
    const float uPre = u;

    // 4. Tank read, after the push of the previous sample's feedback.
    tankLines[0].push (feedbackSample[0]);
    tankLines[1].push (feedbackSample[1]);
    float a = feedbackSample[0];
    float b = feedbackSample[1];
    const float tankDelay = tankDelaySamples.current;
    if (tankDelay >= 2.0f)
    {
        a = tankLines[0].readCubic (tankDelay);
        b = tankLines[1].readCubic (tankDelay * 1.07f);
        for (int j = 0; j < 4; ++j)
        {
            a = diffusers[0][j].process (a, 0.7f, 0.0f, largerOf (diffuserDelayMs[j] * 0.001f * sr, 2.0f),
                                         allpassLowpassCoeff);
            b = diffusers[1][j].process (b, 0.7f, 0.0f, largerOf (diffuserDelayMs[4 + j] * 0.001f * sr, 2.0f),
                                         allpassLowpassCoeff);
        }
    }

    // 5. Tank filters, faded in by filterBlend.
    const float filteredA = tankFilters[1].process (tankFilters[0].process (a));
    const float filteredB = tankFilters[3].process (tankFilters[2].process (b));
    const float blend = filterBlend.current;
    const float h = (1.0f - blend) * a + (filteredA * tankNormGain) * blend;
    const float g = (1.0f - blend) * b + (filteredB * tankNormGain) * blend;

    // 6. Rotation by +30 degrees into the channel chains; the rest to the mono chain.
    u = u + ((1.0f - rotationShare.current) * tankFeedback.current) * h;
    const float k = rotationShare.current * tankFeedback.current;
    const float tankL = (h * 0.8660254f - g * 0.5f) * k;
    const float tankR = (g * 0.8660254f + h * 0.5f) * k;

    // 7. Mono chain.
    for (int j = 0; j < 16; ++j)
        u = modulatedStage (monoChain[j], j, baseDelayMs[j], u, c);

    // 8. Channel chains; spread moves the right chain's times from the left chain's to its own.
    float yL = tankL + u;
    float yR = tankR + u;
    for (int l = 0; l < 8; ++l)
        yL = modulatedStage (channelChains[0][l], 16 + l, baseDelayMs[16 + l], yL, c);
    for (int l = 0; l < 8; ++l)
    {
        const float baseMs = (baseDelayMs[24 + l] - baseDelayMs[16 + l]) * spread.current + baseDelayMs[16 + l];
        yR = modulatedStage (channelChains[1][l], 24 + l, baseMs, yR, c);
    }

    // 9. Dry blend.
    const float zL = (uPre - yL) * dryBlend.current + yL;
    const float zR = (uPre - yR) * dryBlend.current + yR;

    // 10. Feedback through the soft clip, into the tank at the next sample.
    feedbackSample[0] = softClip (zL * clipPreGain) * clipPostGain;
    feedbackSample[1] = softClip (zR * clipPreGain) * clipPostGain;

    // 11. Output filters and DC blockers, from the unclipped signal.
    const float w[2] = { outputFilters[2].process (outputFilters[0].process (zL)),
                         outputFilters[3].process (outputFilters[1].process (zR)) };
    float o[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        o[ch] = (w[ch] - dcInput[ch]) + dcOutput[ch] * 0.9995f;
        dcInput[ch] = w[ch];
        dcOutput[ch] = o[ch];
    }

    // 12. Dry/wet mix.
    left = (1.0f - mix.current) * dryL + o[0] * mix.current;
    right = (1.0f - mix.current) * dryR + o[1] * mix.current;
}

float Reverb::modulatedStage (AllpassLine& stage, int oscillator, float baseMs, float x, const StageControls& c)
{
    // The phase advances at every sample, whatever the depth.
    float phase = c.lfoIncrement * lfoRateScale[oscillator] + lfoPhase[oscillator];
    if (phase >= 1.0f)
        phase -= 1.0f;
    lfoPhase[oscillator] = phase;

    const float s = c.depth > 0.000001f ? lfoSine (phase) : 0.0f;
    const float rounded = largerOf (std::round (baseMs * sizeScale.current * 0.001f * sampleRate), 2.0f);
    const float delay = largerOf (rounded + (s + 1.0f) * c.depth, 2.0f);

    return stage.process (x, c.gain, c.boost, delay, allpassLowpassCoeff);
}
}
