/*
 * Checks the engine's table of 32 base delay times through ReverbEngineInspector. It compares each
 * entry with its printed value, requires every engine to hold the same table, and checks the sums
 * and orderings. The 32 slots fall into three groups: slots 0 to 15, 16 to 23, and 24 to 31. A
 * further test checks that an engine that has not been prepared holds no delay buffers.
 */
#include "EngineTestSupport.h"

TEST (DelayTimes, AreTheFixedDistributionOfThe32Stages)
{
    // Each value is printed to four decimals, and matchesPrinted accepts anything that rounds to
    // it.
    const char* expected[32] = {
        "27.8455", "28.7176", "30.5444", "31.5010", "33.5048", "34.5541", "36.7522", "37.9032",
        "40.3143", "41.5769", "44.2217", "45.6066", "48.5078", "50.0269", "53.2093", "54.8756",
        "27.0000", "29.6169", "32.4875", "35.6362", "39.0902", "42.8789", "47.0348", "51.5936",
        "26.2042", "26.9980", "29.8883", "33.0853", "36.6212", "40.5317", "44.8562", "49.6383",
    };

    ReverbEngine engine;
    const ReverbEngineInspector view (engine);

    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE (matchesPrinted (view.baseDelayMs()[i], expected[i])) << "slot " << i;

    // Slot 16 must be exactly 27, not merely print as 27.0000.
    EXPECT_EQ (view.baseDelayMs()[16], 27.0f);

    // Every engine deals the same times.
    ReverbEngine other;
    // The tables are compared bit for bit.
    EXPECT_EQ (std::memcmp (view.baseDelayMs(), ReverbEngineInspector (other).baseDelayMs(), 32 * sizeof (float)), 0);
}

TEST (DelayTimes, FormOneGeometricSeriesOf945MsWithShorterRightStages)
{
    ReverbEngine engine;
    const float* t = ReverbEngineInspector (engine).baseDelayMs();

    // The sum over slots 0 to 23 is matched to six decimals against about 945 ms.
    double all = 0.0, left = 0.0, mono = 0.0;
    for (int i = 0; i < 24; ++i)
        all += t[i];
    for (int i = 0; i < 16; ++i)
        mono += t[i];
    for (int i = 16; i < 24; ++i)
        left += t[i];

    EXPECT_TRUE (matchesPrinted (all, "944.999996"));
    EXPECT_TRUE (matchesPrinted (left, "305.338047"));
    EXPECT_TRUE (matchesPrinted (mono, "639.662"));

    // The longest time is the mono chain's last, and each chain ascends.
    for (int i = 0; i < 32; ++i)
        EXPECT_LE (t[i], t[15]);
    for (int i = 1; i < 16; ++i)
        EXPECT_LT (t[i - 1], t[i]);
    for (int i = 17; i < 24; ++i)
        EXPECT_LT (t[i - 1], t[i]);

    float smallest = 1e9f;
    int smallestAt = -1;
    for (int i = 0; i < 8; ++i)
    {
        // Each of slots 24 to 31 is shorter than its partner eight slots earlier.
        EXPECT_LT (t[24 + i], t[16 + i]);
        if (t[16 + i] - t[24 + i] < smallest)
        {
            smallest = t[16 + i] - t[24 + i];
            smallestAt = i;
        }
    }
    EXPECT_EQ (smallestAt, 0);
    // The closest pair is slots 16 and 24: 27.0000 − 26.2042 = 0.7958.
    EXPECT_TRUE (matchesPrinted (smallest, "0.7958"));
}

TEST (DelayTimes, UnpreparedEngineOwnsNoBuffers)
{
    ReverbEngine engine;
    const ReverbEngineInspector view (engine);
    EXPECT_FALSE (view.prepared());
    // Before prepare, the sample rate reads 48000.
    EXPECT_EQ (view.sampleRate(), 48000.0f);
    EXPECT_TRUE (view.preDelayLine().buffer.empty());
    EXPECT_TRUE (view.tankLine (1).buffer.empty());
    EXPECT_TRUE (view.monoStage (15).line.buffer.empty());
    // Capacity 0 means no memory is even reserved before prepare.
    EXPECT_EQ (view.preDelayLine().buffer.capacity(), 0u);
}
