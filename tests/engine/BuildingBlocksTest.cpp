#include "engine/AllpassLine.h"
#include "engine/Biquad.h"
#include "engine/DelayLine.h"
#include "engine/OnePoleSmoother.h"

#include <gtest/gtest.h>

#include <random>

TEST (DelayLine, LengthIsTheSmallestPowerOfTwoHoldingTheDelayAndTheCubicSpan)
{
    const struct { int maxDelay; int length; } cases[] = {
        { -10, 1 }, { 0, 4 }, { 4, 8 }, { 12, 16 }, { 13, 32 }, { 98396, 131072 }, { 131068, 131072 }, { 131069, 262144 },
    };

    for (const auto& c : cases)
    {
        DelayLine line;
        line.prepare (c.maxDelay);
        EXPECT_EQ ((int) line.buffer.size(), c.length) << "maxDelay " << c.maxDelay;
        EXPECT_EQ (line.mask, c.length - 1);
        EXPECT_EQ (line.writePos, 0);
    }
}

TEST (DelayLine, PrepareDiscardsContentsAndWrapsWithTheMask)
{
    DelayLine line;
    line.prepare (12);
    line.push (9.0f);
    line.prepare (0);
    EXPECT_EQ (line.buffer, std::vector<float> (4, 0.0f));

    for (float x : { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f })
        line.push (x);

    EXPECT_EQ (line.writePos, 1);
    EXPECT_EQ (line.buffer, (std::vector<float> { 5.0f, 2.0f, 3.0f, 4.0f }));

    // s(1) is the newest sample; s(0) and every delay beyond the length wrap to older or
    // newer slots, negative delays included.
    const struct { int k; float expected; } reads[] = {
        { 1, 5.0f }, { 2, 4.0f }, { 4, 2.0f }, { 0, 2.0f }, { 5, 5.0f }, { -1, 3.0f }, { -3, 5.0f },
    };

    for (const auto& r : reads)
        EXPECT_EQ (line.sampleAt ((uint32_t) r.k), r.expected) << "k " << r.k;
}

TEST (DelayLine, InterpolatedReadsLieBetweenTheRightSamples)
{
    // s(k) = f(k) for a quadratic f without symmetry: the cubic read reproduces every
    // quadratic exactly, so it must return f(d) at any delay in its valid window, and
    // a swapped or shifted neighbour shows at once.
    auto f = [] (float k) { return 0.25f * k * k + 3.0f * k - 2.0f; };

    DelayLine line;
    line.prepare (28);
    for (int k = 32; k >= 1; --k)
        line.push (f ((float) k));

    for (float d : { 2.0f, 2.25f, 2.5f, 7.75f, 17.125f, 29.5f })
    {
        EXPECT_FLOAT_EQ (line.readCubic (d), f (d)) << "delay " << d;

        const float lo = f (std::floor (d)), hi = f (std::floor (d) + 1.0f);
        EXPECT_FLOAT_EQ (line.readLinear (d), lo + (hi - lo) * (d - std::floor (d))) << "delay " << d;
    }

    // At an integer delay both reads return the stored sample exactly.
    for (int n = 2; n <= 30; ++n)
    {
        EXPECT_EQ (line.readCubic ((float) n), line.sampleAt ((uint32_t) n));
        EXPECT_EQ (line.readLinear ((float) n), line.sampleAt ((uint32_t) n));
    }
}

TEST (AllpassLine, WithoutBoostItIsTheClassicAllpassAroundTheDelay)
{
    const float g = 0.6f;
    const int delay = 5;

    AllpassLine stage;
    stage.line.prepare (16);

    std::vector<float> response;
    for (int i = 0; i < 4000; ++i)
        response.push_back (stage.process (i == 0 ? 1.0f : 0.0f, g, 0.0f, (float) delay, 0.03f));

    EXPECT_FLOAT_EQ (response[0], -g);
    EXPECT_FLOAT_EQ (response[delay], 1.0f - g * g);
    EXPECT_FLOAT_EQ (response[2 * delay], (1.0f - g * g) * g);
    EXPECT_EQ (response[1], 0.0f);
    EXPECT_EQ (response[delay + 1], 0.0f);

    // An all-pass keeps the energy of its input.
    double e = 0.0;
    for (float y : response)
        e += (double) y * y;
    EXPECT_NEAR (e, 1.0, 1e-5);

    // The lowpass states follow the signal even while the boost is 0.
    EXPECT_NE (stage.readLowpass, 0.0f);
    EXPECT_NE (stage.writeLowpass, 0.0f);
}

TEST (AllpassLine, ZeroGainPassesTheBlendedReadAndStoresTheInput)
{
    AllpassLine stage;
    stage.line.prepare (16);
    for (float x : { 1.0f, 4.0f, 9.0f, 16.0f, 25.0f, 36.0f })
        stage.line.push (x);

    const float delay = 2.5f;
    const float expected = stage.line.readCubic (delay) * 0.45f + stage.line.readLinear (delay) * 0.55f;
    EXPECT_EQ (stage.process (-7.0f, 0.0f, 0.0f, delay, 0.5f), expected);
    EXPECT_EQ (stage.line.sampleAt (1), -7.0f);
    EXPECT_EQ (stage.readLowpass, expected * 0.5f);
    EXPECT_EQ (stage.writeLowpass, -3.5f);
}

TEST (AllpassLine, BoostRaisesTheLoopGainAtDcAndKeepsItAllpass)
{
    // At DC both lowpass states follow the signal, so the loop gain is g + b: a constant
    // input settles to w = 1 / (1 - (g + b)) in the line, and still passes with gain 1.
    const struct { float gain; float boost; } cases[] = { { 0.5f, 0.0f }, { 0.5f, 0.3f }, { 0.7f, 0.2f } };

    for (const auto& c : cases)
    {
        AllpassLine stage;
        stage.line.prepare (64);
        float y = 0.0f;
        for (int i = 0; i < 20000; ++i)
            y = stage.process (1.0f, c.gain, c.boost, 40.0f, 0.03f);

        EXPECT_NEAR (stage.line.sampleAt (1), 1.0f / (1.0f - (c.gain + c.boost)), 1e-4f) << c.boost;
        EXPECT_NEAR (y, 1.0f, 1e-5f) << c.boost;
    }
}

TEST (Biquad, NewAndResetSectionsPassTheirInput)
{
    Biquad f;
    for (float x : { 1.0f, -0.25f, 3.5f })
        EXPECT_EQ (f.process (x), x);

    f.z1 = 0.7f;
    f.z2 = -0.2f;
    f.reset();
    EXPECT_EQ (f.process (0.5f), 0.5f);
}

TEST (Biquad, MatchesTheDirectFormDifferenceEquation)
{
    Biquad f;
    f.b0 = 0.9f; f.b1 = -1.6f; f.b2 = 0.75f; f.a1 = -1.5f; f.a2 = 0.6f;

    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    for (int i = 0; i < 500; ++i)
    {
        const float x = dist (rng);
        const double y = 0.9 * x - 1.6 * x1 + 0.75 * x2 + 1.5 * y1 - 0.6 * y2;
        EXPECT_NEAR (f.process (x), y, 1e-4) << "sample " << i;
        x2 = x1; x1 = x; y2 = y1; y1 = y;
    }
}

TEST (OnePoleSmoother, EachStepCoversTheFractionOneMinusCoefficient)
{
    OnePoleSmoother s;
    s.current = 2.0f;
    s.target = 10.0f;
    s.step();
    EXPECT_EQ (s.current, 10.0f); // coefficient 0: there at once

    s.coefficient = 0.75f;
    s.target = 2.0f;
    s.step();
    EXPECT_EQ (s.current, 8.0f);
    s.step();
    EXPECT_EQ (s.current, 6.5f);

    s.snapToTarget();
    EXPECT_EQ (s.current, 2.0f);

    // After tau seconds a fixed target is approached to within 1/e.
    s.coefficient = smoothingCoefficient (0.05f, 48000.0f);
    s.current = 1.0f;
    s.target = 0.0f;
    for (int i = 0; i < 2400; ++i)
        s.step();
    EXPECT_NEAR (s.current, std::exp (-1.0f), 1e-4);
}
