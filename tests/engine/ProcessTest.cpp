/*
 * Checks the engine's audio behaviour through whole renders: silence, the dry and wet paths of the
 * mix, stereo output from a one-sided input, independence from block size and from empty blocks,
 * the two-sample thresholds of the pre-delay and tank reads, oscillator phase advance, the soft
 * clip on loud input, and the decay of the tail. Helpers in the unnamed namespace build constant
 * per-block records, silent and shifted signals, and a record without modulation whose output
 * shifts exactly with its input. Most tests compare whole signals with ==, so they demand
 * bit-exact results rather than closeness.
 */
#include "EngineTestSupport.h"

namespace
{
    // Wraps one record as the per-block parameter function, ignoring each block's start.
    std::function<EngineParams (int)> constant (EngineParams p)
    {
        return [p] (int) { return p; };
    }

    bool allZero (const std::vector<float>& x)
    {
        for (float v : x)
            if (v != 0.0f)
                return false;
        return true;
    }

    StereoSignal silence (int n)
    {
        return { std::vector<float> ((size_t) n, 0.0f), std::vector<float> ((size_t) n, 0.0f) };
    }

    StereoSignal delayedBy (const StereoSignal& s, int shift)
    {
        // Shifts both channels later by shift samples: the first shift samples are zero, the last
        // shift input samples fall off the end, and a shift at least as long as the signal gives
        // silence.
        StereoSignal d = silence ((int) s.left.size());
        for (size_t i = 0; i + (size_t) shift < s.left.size(); ++i)
        {
            d.left[i + (size_t) shift] = s.left[i];
            d.right[i + (size_t) shift] = s.right[i];
        }
        return d;
    }

    // A time-invariant setting: no modulation, settled smoothers, so a delayed input
    // gives the same output, delayed.
    EngineParams unmodulated (float mix)
    {
        auto s = openingToAdvanced (0.6f);
        // Only the modulation depth is cleared; the other values of Opening 0.6 stay.
        s.modDepth = 0.0f;
        return makeEngineParams (s, mix);
    }
}

TEST (Process, SilenceInGivesSilenceOut)
{
    for (float opening : { 0.0f, 0.35f, 1.0f })
    {
        // Exact zeros on both sides at Openings 0, 0.35 and 1: nothing in the network may produce
        // output from an empty input.
        const auto out = renderFresh (48000.0, silence (9000), 512, constant (paramsForOpening (opening, 0.7f)));
        EXPECT_TRUE (allZero (out.left) && allZero (out.right)) << "opening " << opening;
    }
}

TEST (Process, MixZeroPassesTheInputAndMixOneIsTheWetSignalAlone)
{
    const auto input = makeNoiseBurst (12000, 6000, 11);

    // Mix 0 must hand back the input unchanged to the bit.
    EXPECT_TRUE (renderFresh (44100.0, input, 256, constant (paramsForOpening (0.5f, 0.0f))) == input);

    // The wet signal comes from the summed input, so with mix 1 it cannot tell which
    // channel carried the signal.
    StereoSignal leftOnly = input, rightOnly = input;
    std::fill (leftOnly.right.begin(), leftOnly.right.end(), 0.0f);
    // rightOnly carries the left channel's samples on the right and nothing on the left, the
    // mirror image of leftOnly.
    rightOnly.right = input.left;
    std::fill (rightOnly.left.begin(), rightOnly.left.end(), 0.0f);

    const auto wetFromLeft = renderFresh (44100.0, leftOnly, 256, constant (paramsForOpening (0.5f, 1.0f)));
    const auto wetFromRight = renderFresh (44100.0, rightOnly, 256, constant (paramsForOpening (0.5f, 1.0f)));
    EXPECT_TRUE (wetFromLeft == wetFromRight);
    // The wet signal is also not just the input passed through.
    EXPECT_FALSE (wetFromLeft == leftOnly);
}

TEST (Process, LeftOnlyInputReverberatesOnBothSidesAndKeepsTheDryOnTheLeft)
{
    auto input = makeNoiseBurst (24000, 2000, 5);
    std::fill (input.right.begin(), input.right.end(), 0.0f);

    // The same input at mix 0.5 and mix 1. Because the right input is zero, half.right is half of
    // the wet right alone.
    const auto half = renderFresh (48000.0, input, 512, constant (paramsForOpening (0.35f, 0.5f)));
    const auto wet = renderFresh (48000.0, input, 512, constant (paramsForOpening (0.35f, 1.0f)));

    // The right side must get more than 1% of the left's energy at mix 0.5. Energy counted from
    // sample 4000 lies past the 2000-sample burst, so the right side also rings on its own.
    EXPECT_GT (energy (half.right), 0.01 * energy (half.left));
    EXPECT_GT (energy (wet.right, 4000), 0.0);

    for (size_t i = 0; i < input.left.size(); ++i)
    {
        ASSERT_EQ (half.right[i], wet.right[i] * 0.5f) << "sample " << i;
        // The left mixes dry and wet in equal halves, checked within 1e-6 rather than exactly.
        ASSERT_NEAR (half.left[i], 0.5f * input.left[i] + 0.5f * wet.left[i], 1e-6f) << "sample " << i;
    }

    // The two sides are decorrelated, not copies.
    EXPECT_FALSE (std::equal (wet.left.begin() + 4000, wet.left.end(), wet.right.begin() + 4000));
}

TEST (Process, OutputDoesNotDependOnTheBlockSize)
{
    // The Opening moves at a sample that is a block boundary for every size below, so
    // every render sees the same parameters at every sample.
    const int change = 7 * 4096;
    // 7 x 4096 = 28672 is a multiple of 7, 64, 512 and 4096, so no block straddles the change.
    const auto input = makeNoiseBurst (2 * change, change + 3000, 21, 0.8f);
    // The record is picked by each block's start. With blocks of 1, every sample before 28672 gets
    // Opening 0.35 and every later one gets Opening 1.
    const auto params = [change] (int start) { return paramsForOpening (start < change ? 0.35f : 1.0f, 0.6f); };

    // Blocks of one sample give the reference that every larger size must equal exactly.
    const auto reference = renderFresh (48000.0, input, 1, params);
    // The noise runs 3000 samples past the change, and the output must still carry energy after
    // that, so there is a tail to compare.
    EXPECT_GT (energy (reference.left, (size_t) change + 3000), 0.0);

    for (int blockSize : { 7, 64, 512, 4096 })
        EXPECT_TRUE (renderFresh (48000.0, input, blockSize, params) == reference) << "block size " << blockSize;
}

TEST (Process, EmptyBlocksChangeNothing)
{
    const auto input = makeNoiseBurst (4096, 1000, 8);
    const auto params = constant (paramsForOpening (0.7f, 0.5f));
    const auto reference = renderFresh (48000.0, input, 256, params);

    ReverbEngine engine;
    engine.setParameters (params (0));
    engine.prepare (48000.0);
    StereoSignal out = input;
    // Around each real block come a zero-length call and a negative length with null pointers. An
    // output equal to the plain 256-sample render shows that neither call touched the buffers or
    // the state.
    forEachBlock (4096, 256, [&] (int start, int length)
    {
        const juce::ScopedNoDenormals noDenormals;
        engine.setParameters (params (start));
        engine.process (out.left.data() + start, out.right.data() + start, 0);
        engine.process (nullptr, nullptr, -5);
        engine.process (out.left.data() + start, out.right.data() + start, length);
    });

    EXPECT_TRUE (out == reference);
}

TEST (Process, PreDelayActsFromTwoSamplesAndDelaysByOneLess)
{
    const auto input = makeNoiseBurst (6000, 500, 13);
    // With mix 1 the output is wet only, so a pre-delay shifts all of it.
    const auto reference = renderFresh (48000.0, input, 512, constant (unmodulated (1.0f)));

    // preDelayMs x 0.001 x 48000 lands on these sample counts.
    const struct { float preDelayMs; float samples; int shift; } cases[] = {
        { 0.0f, 0.0f, 0 },
        { 0.0395f, 1.896f, 0 },
        { 0.041666664f, 2.0f, 1 },
        { 3.0f, 144.0f, 143 },
        { 50.0f, 2400.0f, 2399 },
    };

    // A pre-delay under two samples acts as none. From two samples on, the shift is one less than
    // the count: 144 samples (3 ms) shift by 143.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.preDelayMs);
        EngineParams p = unmodulated (1.0f);
        p.preDelayMs = c.preDelayMs;

        ReverbEngine engine;
        engine.setParameters (p);
        engine.prepare (48000.0);
        // The smoothed value starts on its target, so its current value right after prepare is the
        // delay in samples.
        ASSERT_NEAR (ReverbEngineInspector (engine).preDelaySamples().current, c.samples, 0.001f);
        if (c.shift > 0)
        {
            // Where a shift is expected, the count must be exact, so the expected shift follows
            // from it without rounding.
            ASSERT_EQ (ReverbEngineInspector (engine).preDelaySamples().current, c.samples);
        }

        const auto out = renderThrough (engine, input, 512, constant (p));
        EXPECT_TRUE (out == delayedBy (reference, c.shift));
    }
}

TEST (Process, TankIsReadOnlyFromTwoSamplesOn)
{
    const auto input = makeNoiseBurst (8000, 300, 17);

    auto renderWithTank = [&] (float tankDelayMs)
    {
        // Wet only and unmodulated, with feedback 0.6 so that what the tank returns is fed back
        // again.
        EngineParams p = unmodulated (1.0f);
        p.tankDelayMs = tankDelayMs;
        p.feedback = 0.6f;
        return renderFresh (48000.0, input, 512, constant (p));
    };

    // 0, 1 and 1.99 samples all feed the previous feedback straight to the filters.
    const auto none = renderWithTank (0.0f);
    // 1/48 ms is one sample at 48000 Hz, and 1.99/48 ms is just under two.
    EXPECT_TRUE (renderWithTank (1.0f / 48.0f) == none);
    EXPECT_TRUE (renderWithTank (1.99f / 48.0f) == none);
    // Two samples is the first tank delay that changes the output.
    EXPECT_FALSE (renderWithTank (2.0f / 48.0f) == none);
}

TEST (Process, ModulationOffStillAdvancesThePhases)
{
    EngineParams p = unmodulated (0.5f);
    ReverbEngine engine;
    engine.setParameters (p);
    engine.prepare (48000.0);
    const ReverbEngineInspector v (engine);

    float before[32];
    // Snapshot of all 32 phases; v reads the live engine, so after process it shows the advanced
    // phases.
    std::copy (v.lfoPhase(), v.lfoPhase() + 32, before);

    std::vector<float> l (1000, 0.0f), r (1000, 0.0f);
    const juce::ScopedNoDenormals noDenormals;
    engine.process (l.data(), r.data(), 1000);

    for (int k = 0; k < 32; ++k)
    {
        float expected = before[k];
        for (int i = 0; i < 1000; ++i)
        {
            // The expectation adds rate / sample rate x the oscillator's scale at every sample and
            // subtracts 1 once on reaching 1. EXPECT_EQ needs the engine to take the same float
            // steps in the same order.
            expected = v.lfoRateHz() / 48000.0f * v.lfoRateScale()[k] + expected;
            if (expected >= 1.0f)
                expected -= 1.0f;
        }
        EXPECT_EQ (v.lfoPhase()[k], expected) << "oscillator " << k;
    }
}

TEST (Process, LoudInputStaysBoundedThroughTheSoftClip)
{
    // One second of noise at loudness 20, run at Opening 1 and wet only.
    const auto input = makeNoiseBurst (48000, 48000, 2, 20.0f);

    ReverbEngine engine;
    const auto params = paramsForOpening (1.0f, 1.0f);
    engine.setParameters (params);
    engine.prepare (48000.0);
    const ReverbEngineInspector v (engine);

    StereoSignal out = input;
    float largestFeedback = 0.0f;

    forEachBlock (48000, 64, [&] (int start, int length)
    {
        const juce::ScopedNoDenormals noDenormals;
        engine.setParameters (params);
        engine.process (out.left.data() + start, out.right.data() + start, length);
        // The largest magnitude of either feedback sample, read after each 64-sample block rather
        // than at every sample.
        largestFeedback = std::max ({ largestFeedback, std::fabs (v.feedbackSample()[0]), std::fabs (v.feedbackSample()[1]) });
    });

    // The feedback stays at or under 2 while passing 1.4. Only the left output is checked for
    // finite samples.
    EXPECT_LE (largestFeedback, 2.0f);
    EXPECT_GT (largestFeedback, 1.4f); // the clip was reached
    for (float x : out.left)
        ASSERT_TRUE (std::isfinite (x));
}

TEST (Process, TailDecaysAfterTheInputStops)
{
    // The largest Opening rings for about a minute, but it does fade.
    const int rate = 48000;
    // 21 s of signal, with 0.5 s of noise at the start.
    const auto input = makeNoiseBurst (21 * rate, rate / 2, 4);
    const auto out = renderFresh (rate, input, 512, constant (paramsForOpening (1.0f, 1.0f)));

    // Energy of the left side over seconds 1 to 2 and 20 to 21; the late window must hold less
    // than 5% of the early one.
    const double early = energy (out.left, (size_t) rate, (size_t) 2 * rate);
    const double late = energy (out.left, (size_t) 20 * rate, (size_t) 21 * rate);
    EXPECT_GT (early, 0.0);
    EXPECT_LT (late, early * 0.05);
}
