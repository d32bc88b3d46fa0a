/*
 * Checks what prepare leaves behind before any audio runs: smoothing coefficients and starting
 * values at 48 kHz, the seeded oscillator phases and rate scales, the buffer length of every delay
 * line at several rates, and the values taken from the constructor's record when no record is
 * given. Each test reads the engine through ReverbEngineInspector after prepare, so setParameters
 * has to come before prepare for a record to show. The last test prepares a used engine again and
 * requires its output to equal a fresh engine's bit for bit.
 */
#include "EngineTestSupport.h"

namespace
{
    // A line's length is its buffer's size, so these checks cover what was allocated, not the
    // delay in use.
    int lengthOf (const DelayLine& line)    { return (int) line.buffer.size(); }
    int lengthOf (const AllpassLine& stage) { return lengthOf (stage.line); }
}

TEST (Prepare, CoefficientsAt48k)
{
    // setParameters comes before prepare, so the coefficients and starting values come from this
    // Opening 0.35 record at mix 0.5.
    ReverbEngine engine;
    engine.setParameters (makeEngineParams (openingToAdvanced (0.35f), 0.5f));
    engine.prepare (48000.0);
    const ReverbEngineInspector v (engine);

    EXPECT_EQ (v.sampleRate(), 48000.0f);
    EXPECT_TRUE (matchesPrinted (v.allpassLowpassCoeff(), "0.0258402"));

    const struct { const char* name; const OnePoleSmoother& s; const char* coefficient; } cases[] = {
        { "sizeScale",        v.sizeScale(),        "0.9999306" },
        { "dryBlend",         v.dryBlend(),         "0.9995834" },
        { "spread",           v.spread(),           "0.9999306" },
        { "mix",              v.mix(),              "0.9995834" },
        { "preDelaySamples",  v.preDelaySamples(),  "0.9998958" },
        { "allpassGain",      v.allpassGain(),      "0.9995834" },
        { "tankFeedback",     v.tankFeedback(),     "0.9995834" },
        { "rotationShare",    v.rotationShare(),    "0.9995834" },
        { "tankDelaySamples", v.tankDelaySamples(), "0.9999306" },
        { "filterBlend",      v.filterBlend(),      "0.9995834" },
        { "inputGain",        v.inputGain(),        "0.9989589" },
        { "modDepthMs",       v.modDepthMs(),       "0.9995834" },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (matchesPrinted (c.s.coefficient, c.coefficient)) << c.name;

    // The input gain's time constant is 20 x 0.001 in single precision, one step above 0.02f.
    EXPECT_EQ (v.inputGain().coefficient, smoothingCoefficient (0.020000001f, 48000.0f));

    // Every smoothed value starts on its target.
    for (const auto* s : v.smoothers())
        EXPECT_EQ (s->current, s->target);
    // 350 ms of tank delay at 48000 Hz is 16800 samples, which comes out as 16800.002 in single
    // precision rather than exactly 16800.
    EXPECT_EQ (v.tankDelaySamples().current, 16800.002f);
    EXPECT_EQ (v.inputGain().current, 1.0f);
}

TEST (Prepare, OscillatorsStartFromTheFixedSeed)
{
    ReverbEngine engine;
    // No record is set; the phases come from a fixed seed, so the same values appear on every run.
    engine.prepare (44100.0);
    const ReverbEngineInspector v (engine);

    EXPECT_TRUE (matchesPrinted (v.lfoPhase()[0], "0.43778992"));
    EXPECT_TRUE (matchesPrinted (v.lfoRateScale()[0], "1.2619507"));
    // Oscillator 1's phase is an exact multiple of 1/65536, so it is compared with EXPECT_EQ
    // rather than by its printed text.
    EXPECT_EQ (v.lfoPhase()[1], 1484.0f / 65536.0f);
    EXPECT_TRUE (matchesPrinted (v.lfoRateScale()[1], "1.0369507"));
    EXPECT_TRUE (matchesPrinted (v.lfoPhase()[31], "0.52227783"));
    EXPECT_TRUE (matchesPrinted (v.lfoRateScale()[31], "1.3258057"));

    // All 32 oscillators: phase in [0, 1) and rate scale in [0.6, 1.4).
    for (int k = 0; k < 32; ++k)
    {
        EXPECT_GE (v.lfoPhase()[k], 0.0f);
        EXPECT_LT (v.lfoPhase()[k], 1.0f);
        EXPECT_GE (v.lfoRateScale()[k], 0.6f);
        EXPECT_LT (v.lfoRateScale()[k], 1.4f);
    }
}

TEST (Prepare, SizesEveryLineForItsLongestDelay)
{
    // Expected buffer lengths per rate. Each is a power of two, the pre-delay and tank lines share
    // a length at each rate, and 44100 and 48000 Hz get the same sizes.
    const struct { double rate; int preDelay; int tank; int longestDiffuser; } rates[] = {
        { 8000.0,  32768,  32768,  2048 },
        { 44100.0, 131072, 131072, 16384 },
        { 48000.0, 131072, 131072, 16384 },
        { 96000.0, 262144, 262144, 32768 },
    };

    for (const auto& r : rates)
    {
        SCOPED_TRACE (r.rate);
        ReverbEngine engine;
        engine.prepare (r.rate);
        const ReverbEngineInspector v (engine);

        EXPECT_EQ (lengthOf (v.preDelayLine()), r.preDelay);
        EXPECT_EQ (lengthOf (v.tankLine (0)), r.tank);
        EXPECT_EQ (lengthOf (v.tankLine (1)), r.tank);
        EXPECT_EQ (lengthOf (v.diffuser (0, 3)), r.longestDiffuser);
        EXPECT_EQ (lengthOf (v.diffuser (1, 3)), r.longestDiffuser);
    }

    // The mono and channel stages are checked at 48000 Hz only: the first two mono stages get 2048
    // samples, the other fourteen get 4096, as do channel stages 1 to 7.
    ReverbEngine engine;
    engine.prepare (48000.0);
    const ReverbEngineInspector v (engine);

    for (int j = 0; j < 16; ++j)
        EXPECT_EQ (lengthOf (v.monoStage (j)), j < 2 ? 2048 : 4096) << "mono stage " << j;

    for (int c = 0; c < 2; ++c)
        for (int l = 1; l < 8; ++l)
            EXPECT_EQ (lengthOf (v.channelStage (c, l)), 4096) << "channel " << c << " stage " << l;
}

TEST (Prepare, LongestModulatedDelayStaysInsideTheValidWindow)
{
    // Largest size, deepest modulation: every stage's delay must stay within its line.
    for (double rate : { 8000.0, 44100.0, 96000.0, 192000.0 })
    {
        ReverbEngine engine;
        engine.prepare (rate);
        const ReverbEngineInspector v (engine);
        const float sr = (float) rate;
        // The deepest modulation, 5 ms, in samples: at 8000 Hz that is 40, so a read can reach 80
        // samples past the base delay.
        const float depth = 5.0f * 0.001f * sr;

        auto check = [&] (const AllpassLine& stage, float baseMs)
        {
            // The base delay stretched by 1.1 for the largest size, rounded to whole samples, plus
            // twice the depth; it must stay at least two samples short of the line's length.
            const float d = std::round (baseMs * 1.1f * 0.001f * sr) + 2.0f * depth;
            EXPECT_LE ((int) d, lengthOf (stage) - 2) << rate << " Hz, base " << baseMs;
        };

        for (int j = 0; j < 16; ++j)
            check (v.monoStage (j), v.baseDelayMs()[j]);
        for (int l = 0; l < 8; ++l)
        {
            // Both channels' stages use the same base delays, entries 16 to 23 after the 16 mono
            // entries.
            check (v.channelStage (0, l), v.baseDelayMs()[16 + l]);
            check (v.channelStage (1, l), v.baseDelayMs()[16 + l]);
        }
    }
}

TEST (Prepare, DerivesFromTheConstructorsRecordWhenGivenNone)
{
    // No setParameters, so prepare falls back on the record the constructor set up.
    ReverbEngine engine;
    engine.prepare (48000.0);
    const ReverbEngineInspector v (engine);

    EXPECT_EQ (v.mix().current, 0.5f);
    // The target size scale derived from 0.91: 0.91 x 1.09 + 0.01, about 1.0019.
    EXPECT_EQ (v.sizeScale().target, 0.91f * 1.09f + 0.01f);
    EXPECT_EQ (v.allpassGain().target, std::pow (0.91f, 0.935f));
    EXPECT_EQ (v.spread().target, 1.0f);
    EXPECT_EQ (v.rotationShare().target, 0.0f);
    EXPECT_EQ (v.tankDelaySamples().target, 0.0f);
    EXPECT_EQ (v.clipPostGain(), 1.0f);
    EXPECT_EQ (v.clipPreGain(), 1.0f);
    EXPECT_TRUE (matchesPrinted (v.lfoRateHz(), "0.17982"));
}

TEST (Prepare, RepeatedPreparationRestartsFromTheSameState)
{
    const auto input = makeNoiseBurst (20000, 4000, 3);
    const auto params = [] (int) { return paramsForOpening (0.8f, 0.6f); };

    // The reference: a fresh engine prepared once at 48000 Hz.
    ReverbEngine fresh;
    fresh.setParameters (params (0));
    fresh.prepare (48000.0);
    const auto reference = renderThrough (fresh, input, 512, params);

    // Run one engine at another rate and leave it ringing, then prepare it again.
    ReverbEngine reused;
    reused.setParameters (paramsForOpening (0.1f, 0.2f));
    reused.prepare (96000.0);
    renderThrough (reused, input, 512, [] (int) { return paramsForOpening (0.1f, 0.2f); });
    // Same order of calls as for the fresh engine: the record first, then prepare.
    reused.setParameters (params (0));
    reused.prepare (48000.0);

    // Bit-for-bit equality requires the second prepare to discard the ringing lines and everything
    // set up for 96000 Hz.
    EXPECT_TRUE (renderThrough (reused, input, 512, params) == reference);
}
