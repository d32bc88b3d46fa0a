#pragma once

#include "engine/AllpassLine.h"
#include "engine/Biquad.h"
#include "engine/DelayLine.h"
#include "engine/EngineParams.h"
#include "engine/OnePoleSmoother.h"

#include <array>

// The reverb written plainly: one sample at a time, one stage after the other, every value
// computed where it is used, from the engine's own building blocks. It is the readable
// form of ReverbEngine and the oracle its fast loops are held to, bit for bit: it makes
// the same calls, takes the same records and writes the same samples, only slower.
namespace reference
{
class Reverb
{
public:
    Reverb();
    Reverb (const Reverb&) = delete;
    Reverb& operator= (const Reverb&) = delete;

    void setParameters (const EngineParams& p);
    void prepare (double sampleRate);
    void process (float* left, float* right, int numSamples);

    // Blocks whose output or state overflowed and were cleared, so far: lets a test tell
    // that its hostile input really reached that path.
    int overflowedBlocks() const { return overflows; }

private:
    // What every modulated stage of one sample uses.
    struct StageControls
    {
        float gain, boost, depth, lfoIncrement;
    };

    void distributeDelayTimes();
    void processSample (float& left, float& right);
    float modulatedStage (AllpassLine& stage, int oscillator, float baseMs, float x, const StageControls& c);
    void clearAudioState();
    std::array<OnePoleSmoother*, 12> smoothers();
    std::array<AllpassLine*, 40> allStages();

    float baseDelayMs[32]; // mono chain 0..15, left chain 16..23, right chain at full spread 24..31
    EngineParams params;
    float sampleRate = 48000.0f;
    bool prepared = false;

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

    OnePoleSmoother sizeScale, dryBlend, spread, mix, preDelaySamples, allpassGain, tankFeedback, rotationShare,
                    tankDelaySamples, filterBlend, inputGain, modDepthMs;

    float lfoRateHz = 0.5f;
    float tankNormGain = 1.0f;
    float allpassLowpassCoeff = 0.03f;

    int overflows = 0;
};
}
