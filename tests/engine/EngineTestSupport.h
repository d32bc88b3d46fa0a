/*
 * Provides helpers shared by the engine tests. ReverbEngineInspector reads an engine's internal
 * state without changing it. matchesPrinted compares a number with a rounded printed value.
 * StereoSignal holds two channels that compare bit for bit. makeNoiseBurst makes repeatable
 * inputs, and energy sums squared samples. renderFresh builds a new engine, sets the first
 * sample's parameters, prepares it, and hands the input to renderThrough, which processes a copy
 * in blocks with renderEngineInBlocks.
 */
#pragma once

#include "common/EngineBlocks.h"
#include "engine/FloatBits.h"
#include "engine/ReverbEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

// Read-only view of the engine's internals for the tests.
class ReverbEngineInspector
{
public:
    // Holds only a reference, so the inspector must not outlive the engine it views.
    explicit ReverbEngineInspector (const ReverbEngine& e) : engine (e) {}

    const float* baseDelayMs() const                  { return engine.baseDelayMs; }
    const EngineParams& params() const                { return engine.params; }
    float sampleRate() const                          { return engine.sampleRate; }
    bool prepared() const                             { return engine.prepared; }
    const DelayLine& preDelayLine() const             { return engine.preDelayLine; }
    const DelayLine& tankLine (int c) const           { return engine.tankLines[c]; }
    const AllpassLine& diffuser (int c, int j) const  { return engine.diffusers[c][j]; }
    const AllpassLine& monoStage (int j) const        { return engine.monoChain[j]; }
    const AllpassLine& channelStage (int c, int l) const { return engine.channelChains[c][l]; }
    const float* lfoPhase() const                     { return engine.lfoPhase; }
    const float* lfoRateScale() const                 { return engine.lfoRateScale; }
    const Biquad& outputFilter (int i) const          { return engine.outputFilters[i]; }
    const Biquad& tankFilter (int i) const            { return engine.tankFilters[i]; }
    const float* feedbackSample() const               { return engine.feedbackSample; }
    float clipPostGain() const                        { return engine.clipPostGain; }
    float clipPreGain() const                         { return engine.clipPreGain; }
    float lowDiffusionBoost() const                   { return engine.lowDiffusionBoost; }
    float lfoRateHz() const                           { return engine.lfoRateHz; }
    float tankNormGain() const                        { return engine.tankNormGain; }
    float allpassLowpassCoeff() const                 { return engine.allpassLowpassCoeff; }

    // Each of these accessors picks one entry of the engine's smoother array by its Smoothed
    // index.
    const OnePoleSmoother& sizeScale() const          { return engine.smoothers[Smoothed::sizeScale]; }
    const OnePoleSmoother& dryBlend() const           { return engine.smoothers[Smoothed::dryBlend]; }
    const OnePoleSmoother& spread() const             { return engine.smoothers[Smoothed::spread]; }
    const OnePoleSmoother& mix() const                { return engine.smoothers[Smoothed::mix]; }
    const OnePoleSmoother& preDelaySamples() const    { return engine.smoothers[Smoothed::preDelaySamples]; }
    const OnePoleSmoother& allpassGain() const        { return engine.smoothers[Smoothed::allpassGain]; }
    const OnePoleSmoother& tankFeedback() const       { return engine.smoothers[Smoothed::tankFeedback]; }
    const OnePoleSmoother& rotationShare() const      { return engine.smoothers[Smoothed::rotationShare]; }
    const OnePoleSmoother& tankDelaySamples() const   { return engine.smoothers[Smoothed::tankDelaySamples]; }
    const OnePoleSmoother& filterBlend() const        { return engine.smoothers[Smoothed::filterBlend]; }
    const OnePoleSmoother& inputGain() const          { return engine.smoothers[Smoothed::inputGain]; }
    const OnePoleSmoother& modDepthMs() const         { return engine.smoothers[Smoothed::modDepthMs]; }

    // Returns pointers into the engine's array, in array order; they stay valid only while the
    // engine lives.
    std::vector<const OnePoleSmoother*> smoothers() const
    {
        std::vector<const OnePoleSmoother*> all;
        for (const auto& s : engine.smoothers)
            all.push_back (&s);
        return all;
    }

private:
    const ReverbEngine& engine;
};

// Check values are printed rounded: a value matches when it rounds to the printed digits.
inline testing::AssertionResult matchesPrinted (double actual, const char* printed)
{
    // The tolerance comes from the digits after the point. "0.7958" has 4 decimals, so half a unit
    // is 0.00005 and actual must lie within 0.79575 to 0.79585. "0" has 0 decimals, so half a unit
    // is 0.5.
    const char* dot = std::strchr (printed, '.');
    const int decimals = dot == nullptr ? 0 : (int) std::strlen (dot + 1);
    const double halfUnit = 0.5 * std::pow (10.0, -decimals);

    // The tiny relative slack lets a value lying exactly on the rounding boundary pass despite
    // rounding in pow and atof.
    if (std::fabs (actual - std::atof (printed)) <= halfUnit * (1.0 + 1e-9))
        return testing::AssertionSuccess();

    // The message shows both the six-decimal to_string form and gtest's full-precision print.
    return testing::AssertionFailure() << std::to_string (actual) << " (" << testing::PrintToString (actual)
                                       << ") does not print as " << printed;
}

struct StereoSignal
{
    std::vector<float> left, right;

    bool operator== (const StereoSignal& other) const
    {
        // Bit for bit, so that a NaN or a signed zero difference is not hidden.
        return left.size() == other.left.size() && right.size() == other.right.size()
            && std::memcmp (left.data(), other.left.data(), left.size() * sizeof (float)) == 0
            && std::memcmp (right.data(), other.right.data(), right.size() * sizeof (float)) == 0;
    }
};

inline StereoSignal makeNoiseBurst (int numSamples, int burstLength, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    // Both channels start silent.
    StereoSignal s { std::vector<float> ((size_t) numSamples, 0.0f), std::vector<float> ((size_t) numSamples, 0.0f) };

    // Only the first burstLength samples get noise, cut at numSamples, and the rest stays silent.
    // Left and right draw alternately from one generator, so the channels differ, and the same
    // seed always gives the same signal.
    for (int i = 0; i < burstLength && i < numSamples; ++i)
    {
        s.left[(size_t) i] = dist (rng);
        s.right[(size_t) i] = dist (rng);
    }

    return s;
}

// Runs a signal through a prepared engine the way the processor does (renderEngineInBlocks).
inline StereoSignal renderThrough (ReverbEngine& engine, StereoSignal signal, int blockSize,
                                   const std::function<EngineParams (int)>& paramsAtSample)
{
    // The signal is taken by value, so the caller's input is untouched, and the processed copy is
    // returned.
    renderEngineInBlocks (engine, signal.left.data(), signal.right.data(), (int) signal.left.size(), blockSize, paramsAtSample);
    return signal;
}

inline double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    // `to` is cut at the vector's size, so a range starting past the end sums to 0.
    for (size_t i = from; i < to && i < x.size(); ++i)
        e += (double) x[i] * x[i];
    return e;
}

inline EngineParams paramsForOpening (float opening, float mix)
{
    return makeEngineParams (openingToAdvanced (opening), mix);
}

// Which instructions the engine may use: what the processor offers (AVX2 where it has it),
// or only those of every x86-64 processor.
enum class Instructions { best, baseline };

// A new engine per call keeps each render independent of earlier ones.
inline StereoSignal renderFresh (double sampleRate, const StereoSignal& input, int blockSize,
                                 const std::function<EngineParams (int)>& paramsAtSample,
                                 Instructions instructions = Instructions::best)
{
    ReverbEngine engine;
    // The instruction choice is made before parameters are set and before prepare.
    if (instructions == Instructions::baseline)
        engine.useBaselineInstructionsOnly();

    // The first sample's parameters are given before prepare, so preparation sees the values the
    // render begins with.
    engine.setParameters (paramsAtSample (0));
    engine.prepare (sampleRate);
    return renderThrough (engine, input, blockSize, paramsAtSample);
}

// Sums from `from` up to the last sample; from defaults to 0.
inline double energy (const std::vector<float>& x, size_t from = 0)
{
    return energy (x, from, x.size());
}
