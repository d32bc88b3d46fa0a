#pragma once

#include "AllpassLine.h"
#include "Biquad.h"
#include "DelayLine.h"
#include "EngineParams.h"
#include "LastInputs.h"
#include "OnePoleSmoother.h"
#include "SmoothedValues.h"
#include "StageLayout.h"

// The reverb's complete signal state in one object. Only the delay lines own heap
// memory; they are sized in prepare and never reallocated while processing.
//
// Calling order: setParameters at any time (it only stores the record until the
// engine is prepared), prepare before the first process, and then setParameters and
// process once per block, never concurrently.
class ReverbEngine
{
public:
    ReverbEngine();

    // Derives smoothed targets, filters and gains from the record, redoing the costly
    // shelf design and peak scan only when their inputs change. A field that is not finite
    // keeps its previous value. Allocation-free.
    void setParameters (const EngineParams& p) noexcept;

    // Sizes and clears everything for a sample rate above 0. The only allocating call.
    void prepare (double sampleRate);

    // Overwrites both channels, in place, with the dry/wet mix of the input and the
    // reverberated signal. The caller flushes denormals to zero for the duration.
    // Before a completed prepare it writes silence. Non-finite input samples reach the
    // reverberation as silence. Should the network overflow all the same, the block is
    // silent from its first non-finite frame on, and the state is cleared at its end.
    void process (float* left, float* right, int numSamples) noexcept;

    // process picks its instructions by what the processor offers; both choices give the
    // same samples. This keeps it to those of every x86-64 processor, to check just that.
    void useBaselineInstructionsOnly() noexcept { useAvx2 = false; }

private:
    friend class ReverbEngineInspector; // read-only view for the tests

    // The block loop and its helpers, in ProcessLoop.cpp.
    struct BlockLoop;

    static bool processorOffersAvx2() noexcept;
    void distributeDelayTimes();
    void deriveShelves() noexcept;
    void clearAudioState() noexcept;
    void snapSmoothersToTargets() noexcept;
    void recoverFromOverflow (float* left, float* right, int numSamples) noexcept;

    float baseDelayMs[StageLayout::modulatedStages]; // by stage; the right chain's at full spread
    EngineParams params;
    float sampleRate = 48000.0f;
    bool prepared = false;
    bool useAvx2 = false;

    DelayLine preDelayLine;
    DelayLine tankLines[StageLayout::channels];
    AllpassLine diffusers[StageLayout::channels][StageLayout::diffuserStages];
    AllpassLine monoChain[StageLayout::monoStages];
    AllpassLine channelChains[StageLayout::channels][StageLayout::channelStages];

    // One oscillator per modulated stage.
    float lfoPhase[StageLayout::modulatedStages] = {};
    float lfoRateScale[StageLayout::modulatedStages] = {};

    Biquad outputFilters[4]; // low shelf L, low shelf R, high shelf L, high shelf R
    Biquad tankFilters[4];   // low shelf L, high shelf L, low shelf R, high shelf R

    float dcInput[StageLayout::channels] = {};
    float dcOutput[StageLayout::channels] = {};
    float feedbackSample[StageLayout::channels] = {};

    float clipPostGain = 1.0f;
    float clipPreGain = 1.0f;
    float lowDiffusionBoost = 1.0f;

    OnePoleSmoother smoothers[Smoothed::count]; // by Smoothed::Value

    float lfoRateHz = 0.5f;
    float tankNormGain = 1.0f;
    float allpassLowpassCoeff = 0.03f;

    // The diffusers' fixed delays in samples, by stage from the first diffuser on, and
    // whether they are all long enough for the loop to run four samples at once.
    float diffuserDelay[StageLayout::channels * StageLayout::diffuserStages] = {};
    bool diffusersAllowChunks = false;

    // The inputs of setParameters' costly derivations at their last run. Only
    // setParameters writes the filter coefficients, tankNormGain, the allpassGain target
    // and lfoRateHz, so while their inputs stay the same they already hold the results.
    LastInputs<4> shelfInputs;    // low and high shelf gain, shelf slope, sample rate
    LastInputs<1> diffusionInput; // the clamped diffusion
    LastInputs<1> modRateInput;   // the clamped mod rate
};
