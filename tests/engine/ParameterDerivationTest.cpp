/*
 * Tests how ReverbEngine::setParameters turns a parameter record into smoother targets, shelf
 * coefficients, clip gains and the LFO rate, read back through ReverbEngineInspector.
 * PreparedEngine gives each test an engine that got the default record before prepare, so prepare
 * has a record to derive from; a test then changes a field, calls setParameters again and reads
 * the derived values. The tests also check that an unprepared engine only stores the record, and
 * that setParameters leaves smoothed current values and filter states alone. The last test checks
 * that skipping repeated derivations ends in the same bits as deriving everything every time.
 */
#include "EngineTestSupport.h"

#include <limits>

namespace
{
    // The processor's record at Opening 0.35 and mix 0.5; each test changes only the fields it
    // checks, so every other derived value stays at this baseline.
    EngineParams defaultRecord()
    {
        return makeEngineParams (openingToAdvanced (0.35f), 0.5f);
    }

    // The record is set before prepare so that prepare has one to derive from. view is declared
    // after engine, and members are built in declaration order, so it binds to an engine that
    // already exists.
    struct PreparedEngine
    {
        explicit PreparedEngine (double rate = 48000.0)
        {
            engine.setParameters (defaultRecord());
            engine.prepare (rate);
        }

        ReverbEngine engine;
        ReverbEngineInspector view { engine };
    };

    // With the denominator's leading coefficient 1, b0 = 1, b1 = a1 and b2 = a2 make numerator and
    // denominator equal, so the filter passes its input unchanged. Exact float equality is
    // required, so a nearly flat shelf counts as not an identity.
    bool isIdentity (const Biquad& f)
    {
        return f.b0 == 1.0f && f.b1 == f.a1 && f.b2 == f.a2;
    }
}

// modRate 1 would give 5 Hz once prepared, yet the view still shows 0.5 Hz; likewise the smoother
// targets stay 0, the output filter keeps b0 1 and b1 0, and the clip post gain stays 1. Nothing
// is derived before prepare.
TEST (ParameterDerivation, UnpreparedEngineOnlyStoresTheRecord)
{
    ReverbEngine engine;
    const ReverbEngineInspector view (engine);

    EngineParams p = defaultRecord();
    p.lowShelfGainDb = 6.0f;
    p.clipCeiling = 3.0f;
    p.modRate = 1.0f;
    engine.setParameters (p);

    // Both the changed field and an untouched one are kept as given, so the whole record is
    // stored.
    EXPECT_EQ (view.params().lowShelfGainDb, 6.0f);
    EXPECT_EQ (view.params().tankDelayMs, 350.0f);
    for (const auto* s : view.smoothers())
        EXPECT_EQ (s->target, 0.0f);
    EXPECT_EQ (view.outputFilter (0).b0, 1.0f);
    EXPECT_EQ (view.outputFilter (0).b1, 0.0f);
    EXPECT_EQ (view.clipPostGain(), 1.0f);
    EXPECT_EQ (view.lfoRateHz(), 0.5f);
}

TEST (ParameterDerivation, InfiniteModeAndItsThreshold)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Feedback 0.995 or more, even 2, switches to infinite mode: tank feedback 1, filter blend 0
    // and mod depth 0. Freeze does the same and also zeroes the input gain. 0.99 stays normal with
    // the record's 0.6 ms depth, so the threshold lies between 0.99 and 0.995. A feedback of -1
    // gives a tank feedback of 0.
    const struct { float feedback; bool freeze; float tankFeedback; float filterBlend; float modDepth; float inputGain; } cases[] = {
        { 0.995f, false, 1.0f,    0.0f, 0.0f, 1.0f },
        { 2.0f,   false, 1.0f,    0.0f, 0.0f, 1.0f },
        { 0.0f,   true,  1.0f,    0.0f, 0.0f, 0.0f },
        { 0.99f,  false, 0.9603f, 1.0f, 0.6f, 1.0f },
        { -1.0f,  false, 0.0f,    1.0f, 0.6f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.feedback);
        // A fresh engine per case, so no target carries over from the previous case.
        PreparedEngine e;
        EngineParams p = defaultRecord();
        p.feedback = c.feedback;
        p.freeze = c.freeze;
        e.engine.setParameters (p);

        // The tank feedback is computed, so a few ULPs of difference are allowed; the other
        // targets are set outright and are compared exactly.
        EXPECT_FLOAT_EQ (e.view.tankFeedback().target, c.tankFeedback);
        EXPECT_EQ (e.view.filterBlend().target, c.filterBlend);
        EXPECT_EQ (e.view.modDepthMs().target, c.modDepth);
        EXPECT_EQ (e.view.inputGain().target, c.inputGain);
    }

    // A NaN feedback is neither infinite nor a target: the previous feedback stays.
    PreparedEngine e;
    // The default record's derived feedback, which a NaN must leave in place.
    const float before = e.view.tankFeedback().target;
    EngineParams p = defaultRecord();
    p.feedback = nan;
    e.engine.setParameters (p);
    // Blend 1 and depth 0.6 show that NaN did not count as infinite mode.
    EXPECT_EQ (e.view.filterBlend().target, 1.0f);
    EXPECT_EQ (e.view.modDepthMs().target, 0.6f);
    EXPECT_EQ (e.view.tankFeedback().target, before);

    // Muting alone silences the input without touching the tank.
    p = defaultRecord();
    p.muteInput = true;
    e.engine.setParameters (p);
    EXPECT_EQ (e.view.inputGain().target, 0.0f);
    // Unlike freeze, muting leaves normal mode: the blend stays 1.
    EXPECT_EQ (e.view.filterBlend().target, 1.0f);
}

TEST (ParameterDerivation, SmootherTargets)
{
    // Each case changes one field of the default record and compares one derived value with its
    // printed decimal. Examples: 100 ms at 48 kHz gives 0.1 × 48000 = 4800 samples; 5000 ms clamps
    // to 96000, which is 2 s; the 350 ms tank delay gives 16800.002 through float rounding. The
    // clip ceiling is clamped to 1..4 and the pre gain is the reciprocal of the post gain (10
    // gives 4 and 0.25). The three mod rate values fit 0.1 × 50^modRate, for example 0.1 × √50 ≈
    // 0.7071.
    const struct { const char* what; std::function<void (EngineParams&)> set; std::function<float (const ReverbEngineInspector&)> get; const char* expected; } cases[] = {
        { "diffusion 1 gain",        [] (auto& p) { p.diffusion = 1.0f; },  [] (auto& v) { return v.allpassGain().target; }, "0.995" },
        { "diffusion 1 dry blend",   [] (auto& p) { p.diffusion = 1.0f; },  [] (auto& v) { return v.dryBlend().target; },    "1" },
        { "diffusion 0.85 gain",     [] (auto& p) { p.diffusion = 0.85f; }, [] (auto& v) { return v.allpassGain().target; }, "0.8590268" },
        { "diffusion 0.85 dry",      [] (auto& p) { p.diffusion = 0.85f; }, [] (auto& v) { return v.dryBlend().target; },    "0" },
        { "diffusion 0.99 dry",      [] (auto& p) { p.diffusion = 0.99f; }, [] (auto& v) { return v.dryBlend().target; },    "0.4999995" },
        { "diffusion 5 clamps",      [] (auto& p) { p.diffusion = 5.0f; },  [] (auto& v) { return v.allpassGain().target; }, "0.995" },
        { "size 0",                  [] (auto& p) { p.size = 0.0f; },       [] (auto& v) { return v.sizeScale().target; },   "0.01" },
        { "size 1",                  [] (auto& p) { p.size = 1.0f; },       [] (auto& v) { return v.sizeScale().target; },   "1.1" },
        { "mix unclamped",           [] (auto& p) { p.mix = 1.5f; },        [] (auto& v) { return v.mix().target; },         "1.5" },
        { "pre-delay 100 ms",        [] (auto& p) { p.preDelayMs = 100.0f; }, [] (auto& v) { return v.preDelaySamples().target; }, "4800" },
        { "pre-delay clamps",        [] (auto& p) { p.preDelayMs = 5000.0f; }, [] (auto& v) { return v.preDelaySamples().target; }, "96000" },
        { "tank delay 350 ms",       [] (auto& p) { (void) p; },            [] (auto& v) { return v.tankDelaySamples().target; }, "16800.002" },
        { "tank delay negative",     [] (auto& p) { p.tankDelayMs = -5.0f; }, [] (auto& v) { return v.tankDelaySamples().target; }, "0" },
        { "rotation share clamps",   [] (auto& p) { p.rotationShare = 3.0f; }, [] (auto& v) { return v.rotationShare().target; }, "1" },
        { "spread clamps",           [] (auto& p) { p.spread = -2.0f; },    [] (auto& v) { return v.spread().target; },       "0" },
        { "mod depth clamps",        [] (auto& p) { p.modDepthMs = 9.0f; }, [] (auto& v) { return v.modDepthMs().target; },   "5" },
        { "clip ceiling 0.5 post",   [] (auto& p) { p.clipCeiling = 0.5f; }, [] (auto& v) { return v.clipPostGain(); },       "1" },
        { "clip ceiling 0.5 pre",    [] (auto& p) { p.clipCeiling = 0.5f; }, [] (auto& v) { return v.clipPreGain(); },        "1" },
        { "clip ceiling 10 post",    [] (auto& p) { p.clipCeiling = 10.0f; }, [] (auto& v) { return v.clipPostGain(); },      "4" },
        { "clip ceiling 10 pre",     [] (auto& p) { p.clipCeiling = 10.0f; }, [] (auto& v) { return v.clipPreGain(); },       "0.25" },
        { "boost clamps",            [] (auto& p) { p.lowDiffusionBoost = 2.0f; }, [] (auto& v) { return v.lowDiffusionBoost(); }, "1" },
        { "mod rate 0.5",            [] (auto& p) { p.modRate = 0.5f; },    [] (auto& v) { return v.lfoRateHz(); },           "0.70710677" },
        { "mod rate 0",              [] (auto& p) { p.modRate = 0.0f; },    [] (auto& v) { return v.lfoRateHz(); },           "0.1" },
        { "mod rate 1",              [] (auto& p) { p.modRate = 1.0f; },    [] (auto& v) { return v.lfoRateHz(); },           "5" },
    };

    for (const auto& c : cases)
    {
        // Fresh per case; a previous case's changed field would otherwise stay in the stored
        // record's derivations.
        PreparedEngine e;
        EngineParams p = defaultRecord();
        c.set (p);
        e.engine.setParameters (p);
        // The printed string pins the float exactly, not within a tolerance.
        EXPECT_TRUE (matchesPrinted (c.get (e.view), c.expected)) << c.what;
    }
}

TEST (ParameterDerivation, FlatShelvesAreExactIdentitiesAtEveryRate)
{
    // Includes 8 kHz, where a shelf's corner lies closer to Nyquist; flat shelves must still come
    // out bit-exact.
    for (double rate : { 8000.0, 44100.0, 48000.0, 96000.0 })
    {
        PreparedEngine e (rate);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_TRUE (isIdentity (e.view.outputFilter (i))) << rate << " output filter " << i;
            EXPECT_TRUE (isIdentity (e.view.tankFilter (i))) << rate << " tank filter " << i;
        }
        // With flat shelves nothing peaks, so the tank is not scaled at all.
        EXPECT_EQ (e.view.tankNormGain(), 1.0f);
    }
}

TEST (ParameterDerivation, ShelvesGoToTheirFiltersAndNormaliseTheTankPeak)
{
    PreparedEngine e;
    EngineParams p = defaultRecord();
    p.lowShelfGainDb = 6.0f;
    e.engine.setParameters (p);

    // Low shelves at output 0, 1 and tank 0, 2; the flat high shelves elsewhere.
    for (int i : { 0, 1 })
        EXPECT_FALSE (isIdentity (e.view.outputFilter (i)));
    for (int i : { 2, 3 })
        EXPECT_TRUE (isIdentity (e.view.outputFilter (i)));
    EXPECT_FALSE (isIdentity (e.view.tankFilter (0)));
    EXPECT_TRUE (isIdentity (e.view.tankFilter (1)));
    EXPECT_FALSE (isIdentity (e.view.tankFilter (2)));
    EXPECT_TRUE (isIdentity (e.view.tankFilter (3)));
    // The same low-shelf design is used by a tank filter and an output filter.
    EXPECT_EQ (e.view.tankFilter (0).b0, e.view.outputFilter (1).b0);

    // A +6 dB low shelf peaks near 2x at 20 Hz.
    EXPECT_NEAR (e.view.tankNormGain(), 0.502f, 0.001f);

    // A cut never raises the gain.
    p.lowShelfGainDb = -6.0f;
    p.highShelfGainDb = -6.0f;
    e.engine.setParameters (p);
    EXPECT_EQ (e.view.tankNormGain(), 1.0f);

    // At 40 Hz not a single measuring point lies below 0.49 x rate, so nothing is lowered.
    PreparedEngine slow (40.0);
    // At a 40 Hz rate, 0.49 × 40 = 19.6 Hz, below the lowest measuring point.
    p.lowShelfGainDb = 6.0f;
    p.highShelfGainDb = 6.0f;
    slow.engine.setParameters (p);
    EXPECT_EQ (slow.view.tankNormGain(), 1.0f);
}

TEST (ParameterDerivation, LeavesSmoothedValuesAndFilterStatesAlone)
{
    PreparedEngine e;
    EngineParams p = defaultRecord();
    p.lowShelfGainDb = 3.0f;
    e.engine.setParameters (p);

    // 300 constant samples drive the filters away from zero state, and the assert makes sure they
    // did, otherwise equality later would prove nothing.
    std::vector<float> l (300, 0.25f), r (300, -0.5f);
    {
        // Each call to process is wrapped in ScopedNoDenormals, as a host's audio thread would be.
        const juce::ScopedNoDenormals noDenormals;
        e.engine.process (l.data(), r.data(), 300);
    }

    const float sizeBefore = e.view.sizeScale().current;
    const float z1 = e.view.outputFilter (0).z1;
    const float z2 = e.view.outputFilter (1).z2;
    ASSERT_NE (z1, 0.0f);

    p.size = 1.0f;
    p.lowShelfGainDb = 6.0f;
    e.engine.setParameters (p);

    // The target moves to the new size while the current value keeps gliding from where it was.
    EXPECT_EQ (e.view.sizeScale().current, sizeBefore);
    EXPECT_NE (e.view.sizeScale().target, sizeBefore);
    // A new shelf gain changes the coefficients but keeps the filter memory, so the signal does
    // not jump.
    EXPECT_EQ (e.view.outputFilter (0).z1, z1);
    EXPECT_EQ (e.view.outputFilter (1).z2, z2);
}

namespace
{
    // Every value that setParameters derives, as bits, with a name for the failure message;
    // with the signal state also the smoothed values and the filter states.
    std::vector<std::pair<std::string, uint32_t>> stateBits (const ReverbEngineInspector& v, bool withSignalState)
    {
        // Values are compared as bits, so -0 against 0 or two NaN payloads count as different. The
        // order is fixed, which lets two lists be compared index by index.
        std::vector<std::pair<std::string, uint32_t>> bits;
        auto add = [&bits] (std::string name, float x) { bits.emplace_back (std::move (name), bitsOf (x)); };

        const auto smoothers = v.smoothers();
        for (size_t i = 0; i < smoothers.size(); ++i)
        {
            add ("smoother " + std::to_string (i) + " target", smoothers[i]->target);
            add ("smoother " + std::to_string (i) + " coefficient", smoothers[i]->coefficient);
            if (withSignalState)
                add ("smoother " + std::to_string (i) + " current", smoothers[i]->current);
        }

        for (int i = 0; i < 4; ++i)
            for (const auto& [name, f] : { std::pair { "output filter ", &v.outputFilter (i) },
                                           std::pair { "tank filter ", &v.tankFilter (i) } })
            {
                const auto prefix = name + std::to_string (i);
                add (prefix + " b0", f->b0);
                add (prefix + " b1", f->b1);
                add (prefix + " b2", f->b2);
                add (prefix + " a1", f->a1);
                add (prefix + " a2", f->a2);
                if (withSignalState)
                {
                    add (prefix + " z1", f->z1);
                    add (prefix + " z2", f->z2);
                }
            }

        add ("tankNormGain", v.tankNormGain());
        add ("clipPostGain", v.clipPostGain());
        add ("clipPreGain", v.clipPreGain());
        add ("lowDiffusionBoost", v.lowDiffusionBoost());
        add ("lfoRateHz", v.lfoRateHz());
        add ("allpassLowpassCoeff", v.allpassLowpassCoeff());
        return bits;
    }

    testing::AssertionResult sameState (const ReverbEngine& a, const ReverbEngine& b, bool withSignalState)
    {
        // Both lists come from inspectors of the same shape, so they have the same length; the
        // first differing value is named in the failure.
        const auto x = stateBits (ReverbEngineInspector (a), withSignalState);
        const auto y = stateBits (ReverbEngineInspector (b), withSignalState);

        for (size_t i = 0; i < x.size(); ++i)
            if (x[i].second != y[i].second)
                return testing::AssertionFailure() << x[i].first << " differs";

        return testing::AssertionSuccess();
    }

    // One step of an engine's history: a preparation at a rate, or else a record for
    // setParameters followed, once prepared, by a block of processing.
    struct Step
    {
        // A positive rate marks a preparation; give sets 0.0, so its record is the step's payload
        // instead.
        double prepareAt;
        EngineParams record;
    };

    Step prepareAt (double rate)          { return { rate, {} }; }
    Step give (EngineParams record)       { return { 0.0, record }; }

    // The default record with one change applied, so records in a history differ only where a step
    // means them to.
    EngineParams with (std::function<void (EngineParams&)> change)
    {
        EngineParams p = defaultRecord();
        change (p);
        return p;
    }
}

// The engine skips the costly derivations while their inputs repeat. Whatever the
// history, it must end in the same bits as an engine that derives everything at every
// call (the second engine, given a decoy record before each one) and derive the same
// values as an engine freshly prepared with the record.
TEST (ParameterDerivation, SkippedDerivationsLeaveTheSameStateAndOutputAsFreshOnes)
{
    // Builds a default record whose only change is the low-shelf gain.
    const auto lowShelf = [] (float db) { return with ([db] (auto& p) { p.lowShelfGainDb = db; }); };

    // Histories repeat inputs, change one at a time, return to earlier values, and give clamped
    // inputs that land on the same value (diffusion -1 and 0, mod rate 2 and 1). A skip that
    // compared stored inputs with == would treat -0 as 0; the last history shows whether that
    // keeps any bits that a full derivation would change.
    const struct { const char* what; std::vector<Step> steps; } histories[] = {
        { "one record, block after block",
          { prepareAt (48000.0), give (defaultRecord()), give (defaultRecord()), give (defaultRecord()) } },
        { "each shelf input alone, and back",
          { prepareAt (48000.0), give (lowShelf (6.0f)), give (lowShelf (6.0f)),
            give (with ([] (auto& p) { p.highShelfGainDb = 4.0f; })), give (with ([] (auto& p) { p.shelfSlope = 0.7f; })),
            give (defaultRecord()), give (lowShelf (6.0f)) } },
        { "diffusion and mod rate alone, and clamped values that meet",
          { prepareAt (48000.0), give (with ([] (auto& p) { p.diffusion = 0.2f; })), give (with ([] (auto& p) { p.diffusion = 0.2f; })),
            give (with ([] (auto& p) { p.diffusion = -1.0f; })), give (with ([] (auto& p) { p.diffusion = 0.0f; })),
            give (with ([] (auto& p) { p.modRate = 2.0f; })), give (with ([] (auto& p) { p.modRate = 1.0f; })),
            give (with ([] (auto& p) { p.modRate = 0.3f; })) } },
        { "another rate, same record",
          { prepareAt (48000.0), give (lowShelf (6.0f)), prepareAt (96000.0), give (lowShelf (6.0f)),
            prepareAt (22050.0), give (lowShelf (6.0f)), prepareAt (22050.0), give (lowShelf (6.0f)) } },
        { "records before the first preparation",
          { give (lowShelf (-3.0f)), give (with ([] (auto& p) { p.diffusion = 0.5f; p.modRate = 0.9f; })),
            prepareAt (44100.0), give (with ([] (auto& p) { p.diffusion = 0.5f; p.modRate = 0.9f; })), give (lowShelf (-3.0f)) } },
        { "minus zero after zero",
          { prepareAt (48000.0), give (lowShelf (0.0f)), give (lowShelf (-0.0f)),
            give (with ([] (auto& p) { p.diffusion = -0.0f; p.modRate = -0.0f; })),
            give (with ([] (auto& p) { p.diffusion = 0.0f; p.modRate = 0.0f; })) } },
    };

    // Differs from every record above in each input of the skipped derivations.
    const EngineParams decoy = with ([] (auto& p)
    {
        // Each input of a skipped derivation differs from every record in the histories, so the
        // deriving engine must recompute everything on the real record.
        p.lowShelfGainDb = 17.0f;
        p.highShelfGainDb = -11.0f;
        p.shelfSlope = 0.9f;
        p.diffusion = 0.123f;
        p.modRate = 0.456f;
    });

    for (const auto& history : histories)
    {
        SCOPED_TRACE (history.what);
        // skipping gets each record once and may skip; deriving gets the decoy first, so every
        // derivation runs again.
        ReverbEngine skipping, deriving;
        double rate = 0.0;
        int blocks = 0;

        for (const auto& step : history.steps)
        {
            if (step.prepareAt > 0.0)
            {
                rate = step.prepareAt;
                // Both engines are prepared at the same rate, and right after preparing their
                // states must match in every bit, signal state included.
                skipping.prepare (rate);
                deriving.prepare (rate);
                ASSERT_TRUE (sameState (skipping, deriving, true));
                continue;
            }

            skipping.setParameters (step.record);
            deriving.setParameters (decoy);
            deriving.setParameters (step.record);

            // Records given before the first preparation are only stored; processing waits until a
            // rate is set.
            if (rate == 0.0)
                continue;

            // A fresh engine with the record set before prepare holds the values a full derivation
            // gives; signal state is left out, since it has processed nothing.
            ReverbEngine fresh;
            fresh.setParameters (step.record);
            fresh.prepare (rate);
            ASSERT_TRUE (sameState (skipping, fresh, false)) << "block " << blocks;

            // Seeding with the block count gives each block different noise.
            const auto input = makeNoiseBurst (64, 64, (unsigned) blocks);
            auto a = input, b = input;
            {
                const juce::ScopedNoDenormals noDenormals;
                skipping.process (a.left.data(), a.right.data(), 64);
                deriving.process (b.left.data(), b.right.data(), 64);
            }

            // Equal output alone could hide a differing smoother or filter value that only shows
            // later, so the full state is compared as well.
            ASSERT_TRUE (a == b) << "block " << blocks;
            ASSERT_TRUE (sameState (skipping, deriving, true)) << "block " << blocks;
            ++blocks;
        }
    }
}
