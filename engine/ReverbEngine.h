#pragma once

#include "AllpassLine.h"
#include "Biquad.h"
#include "DelayLine.h"
#include "EngineParams.h"
#include "LastInputs.h"
#include "OnePoleSmoother.h"

struct StageLanes;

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

    struct SampleControls;
    struct SampleHead;
    struct SampleInput;
    struct ControlCache;
    struct SmootherLanes;
    struct FilterLanes;

    void distributeDelayTimes();
    void processWithBaseline (float* left, float* right, int numSamples) noexcept;
    void processWithAvx2 (float* left, float* right, int numSamples) noexcept;
    template <bool wide> void runBlock (float* left, float* right, int numSamples) noexcept;
    void recoverFromOverflow (float* left, float* right, int numSamples) noexcept;
    void clearAudioState() noexcept;
    void snapSmoothersToTargets() noexcept;

    // The per-sample steps of process, in ReverbEngine.cpp.
    template <typename Visit>
    void forEachStage (Visit&& visit);
    using ChunkDelays = float[4][32]; // the modulated lanes' delays of four samples

    template <bool wide>
    SampleControls advanceControls (float* delays, SmootherLanes& smoothed, ControlCache& cache, float sr) noexcept;
    SampleInput readInput (float dryL, float dryR, const SampleControls& c) noexcept;
    void readChunkInputs (const float* left, const float* right, const SampleControls* c, SampleInput* in,
                          int* tankSlot) noexcept;
    SampleHead mixTank (float uPre, float tankA, float tankB, const SampleControls& c, FilterLanes& filters) noexcept;
    SampleHead runHead (float dryL, float dryR, const SampleControls& c, StageLanes& lanes, FilterLanes& filters,
                        float lowpass) noexcept;
    void runSample (float& left, float& right, const SampleControls& c, const float* delays, StageLanes& lanes,
                    FilterLanes& filters, float lowpass) noexcept;
    template <bool wide>
    void runChunk (float* left, float* right, const SampleControls* c, const ChunkDelays& delays, StageLanes& lanes,
                   FilterLanes& filters, float lowpass) noexcept;
    void runTail (float& left, float& right, float uPre, float yL, float yR, const SampleControls& c,
                  FilterLanes& filters) noexcept;
    void deriveShelves() noexcept;

    float baseDelayMs[32];
    EngineParams params;
    float sampleRate = 48000.0f;
    bool prepared = false;
    bool useAvx2 = false;

    DelayLine preDelayLine;
    DelayLine tankLines[2];
    AllpassLine diffusers[2][4];
    AllpassLine monoChain[16];
    AllpassLine channelChains[2][8];

    float lfoPhase[32] = {};
    float lfoRateScale[32] = {};

    Biquad outputFilters[4]; // low shelf L, low shelf R, high shelf L, high shelf R
    Biquad tankFilters[4];   // low shelf L, high shelf L, low shelf R, high shelf R

    float dcInput[2] = {};
    float dcOutput[2] = {};
    float feedbackSample[2] = {};

    float clipPostGain = 1.0f;
    float clipPreGain = 1.0f;
    float lowDiffusionBoost = 1.0f;

    OnePoleSmoother sizeScale;
    OnePoleSmoother dryBlend;
    OnePoleSmoother spread;
    OnePoleSmoother mix;
    OnePoleSmoother preDelaySamples;
    OnePoleSmoother allpassGain;
    OnePoleSmoother tankFeedback;
    OnePoleSmoother rotationShare;
    OnePoleSmoother tankDelaySamples;
    OnePoleSmoother filterBlend;
    OnePoleSmoother inputGain;
    OnePoleSmoother modDepthMs;

    float lfoRateHz = 0.5f;
    float tankNormGain = 1.0f;
    float allpassLowpassCoeff = 0.03f;

    // The inputs of setParameters' costly derivations at their last run. Only
    // setParameters writes the filter coefficients, tankNormGain, the allpassGain target
    // and lfoRateHz, so while their inputs stay the same they already hold the results.
    LastInputs<4> shelfInputs;    // low and high shelf gain, shelf slope, sample rate
    LastInputs<1> diffusionInput; // the clamped diffusion
    LastInputs<1> modRateInput;   // the clamped mod rate
};
