/*
 * Renders the same scripted inputs and calls through reference::Reverb and through ReverbEngine in
 * both its default and baseline-only loops, then compares every sample by bit pattern. Each Render
 * describes one scenario. expectEngineMatchesReference builds its input from clicksAndNoise plus
 * any override frames, drives both engines through the shared render template, and checks that the
 * reference's overflow count agrees with the scenario's flag. The first test covers named sweeps
 * of single fields and special call orders, spread over block sizes and rates by inTurn, plus
 * twelve seeded random records; the second covers non-finite records, non-finite input and numeric
 * overflow.
 */
#include "EngineTestSupport.h"

#include "engine/FloatBits.h"
#include "reference/Reverb.h"

#include <iomanip>
#include <limits>
#include <sstream>
#include <utility>

// The engine's fast loops against the plain per-sample reverb of reference/Reverb.cpp, to
// the bit. Each render gives both the same input and the same calls: a record, a change of
// record halfway through so that the smoothed values glide, blocks of one size, in both
// of the engine's loops. A differing sample is reported with its place and both values.
namespace
{
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();

    // One input sample pair, written over the generated input at numSamples / 2 + fromChange.
    struct Frame
    {
        int fromChange; // samples after the change of record
        float left, right;
    };

    struct Render
    {
        // The sample rate and block size start at 48000 Hz and 512; inTurn and randomRenders
        // overwrite both.
        Render (std::string renderName, const EngineParams& firstRecord, const EngineParams& secondRecord)
            : name (std::move (renderName)), first (firstRecord), second (secondRecord)
        {
        }

        std::string name;
        EngineParams first, second; // the record until halfway, and from then on
        double sampleRate = 48000.0;
        int blockSize = 512;
        float loudness = 0.5f;
        std::vector<Frame> frames;              // replace the input's frames
        double rateFromChange = 0.0;            // above 0: prepared again at this rate halfway
        bool processesBeforePreparing = false;  // the first block comes before the preparation
        bool overflows = false;                 // some block overflows and is cleared
    };

    // Seven block sizes against three rates.
    constexpr int blockSizes[] = { 1, 3, 4, 5, 64, 512, 1000 };
    constexpr double sampleRates[] = { 44100.0, 48000.0, 96000.0 };

    // Long enough for the smoothers to glide after the change of record, and for the tank,
    // 350 ms long in the Opening records, to feed back.
    constexpr float renderSeconds = 0.45f;

    EngineParams opening (float x, float mix = 0.5f)
    {
        return makeEngineParams (openingToAdvanced (x), mix);
    }

    // One float field of the Opening 35 record from one value to another.
    Render sweep (std::string name, float EngineParams::* field, float from, float to)
    {
        // Both records start as Opening 0.35, so only the swept field differs between the two
        // halves.
        Render r { std::move (name), opening (0.35f), opening (0.35f) };
        r.first.*field = from;
        r.second.*field = to;
        return r;
    }

    // Takes a copy, applies the edit and returns it, so a Render can be adjusted inside the list's
    // braces.
    Render with (Render r, const std::function<void (Render&)>& change)
    {
        change (r);
        return r;
    }

    // Gives the renders the block sizes and rates in turn: as the counts are coprime, every
    // block size meets every rate across a long enough list.
    std::vector<Render> inTurn (std::vector<Render> renders)
    {
        // Render i gets block size i mod 7 and rate i mod 3. The 27 named renders cover all 21
        // pairs; render 8, for one, runs blocks of 3 at 96000 Hz.
        for (size_t i = 0; i < renders.size(); ++i)
        {
            renders[i].blockSize = blockSizes[i % std::size (blockSizes)];
            renders[i].sampleRate = sampleRates[i % std::size (sampleRates)];
        }
        return renders;
    }

    // Any record at all, each value somewhat beyond the range the engine clamps it to.
    EngineParams randomRecord (std::mt19937& rng)
    {
        // A new distribution for each draw, all drawing from the shared generator.
        auto between = [&rng] (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); };
        // True with a chance of one in six.
        auto sometimes = [&rng] { return std::uniform_int_distribution<int> (0, 5) (rng) == 0; };

        EngineParams p;
        p.mix = between (0.0f, 1.0f);
        // One record in six asks for a pre-delay of up to 2100 ms; the rest stay under 60 ms, with
        // small negative values possible in both.
        p.preDelayMs = sometimes() ? between (-5.0f, 2100.0f) : between (-5.0f, 60.0f);
        p.size = between (-0.2f, 1.2f);
        p.diffusion = between (-0.1f, 1.1f);
        p.feedback = between (-0.1f, 1.05f);
        p.modDepthMs = between (-1.0f, 6.0f);
        p.modRate = between (-0.2f, 1.2f);
        p.spread = between (-0.2f, 1.2f);
        p.lowShelfGainDb = between (-24.0f, 24.0f);
        p.highShelfGainDb = between (-24.0f, 24.0f);
        p.shelfSlope = between (0.0f, 1.2f);
        p.freeze = sometimes();
        p.muteInput = sometimes();
        p.rotationShare = between (-0.1f, 1.1f);
        // 0.2 ms is 9.6 samples at 48000 Hz, so the short branch lands around the tank's
        // two-sample read threshold.
        p.tankDelayMs = sometimes() ? between (0.0f, 0.2f) : between (-10.0f, 2100.0f);
        p.clipCeiling = between (0.5f, 4.5f);
        p.lowDiffusionBoost = between (-0.1f, 1.1f);
        return p;
    }

    std::vector<Render> randomRenders (int count)
    {
        // A fixed seed gives the same renders on every run, so a failure can be repeated.
        std::mt19937 rng (20261217);
        std::vector<Render> renders;

        for (int i = 0; i < count; ++i)
        {
            Render r { "random record " + std::to_string (i), randomRecord (rng), randomRecord (rng) };
            // Block size and rate are drawn from the generator here, not taken in turn.
            r.blockSize = blockSizes[rng() % std::size (blockSizes)];
            r.sampleRate = sampleRates[rng() % std::size (sampleRates)];
            renders.push_back (r);
        }

        return renders;
    }

    // Noise over the first quarter, then a click every 2999 samples, so that the tail is
    // struck again after the change of record.
    StereoSignal clicksAndNoise (int numSamples, float loudness)
    {
        StereoSignal s = makeNoiseBurst (numSamples, numSamples / 4, 41, loudness);
        for (int i = numSamples / 4; i < numSamples; i += 2999)
        {
            s.left[(size_t) i] += loudness;
            // The right click has the opposite sign and half the size, so the two channels differ.
            s.right[(size_t) i] -= 0.5f * loudness;
        }
        return s;
    }

    // Drives either engine through a render, block by block as the processor does.
    template <typename Engine>
    StereoSignal render (Engine& engine, const Render& r, StereoSignal signal)
    {
        const int numSamples = (int) signal.left.size();
        // The second record takes over at the first block starting at or after the middle, not
        // exactly at the middle.
        const int change = numSamples / 2;

        engine.setParameters (r.first);
        // Normally the engine is prepared before any block. Otherwise the first block runs on an
        // unprepared engine and preparation follows it.
        if (! r.processesBeforePreparing)
            engine.prepare (r.sampleRate);

        forEachBlock (numSamples, r.blockSize, [&] (int start, int length)
        {
            const juce::ScopedNoDenormals noDenormals;
            const bool second = start >= change;
            // Prepares again in exactly one block, the first starting at or after change: with
            // 21600 samples at 48000 Hz and blocks of 512, change is 10800 and that block starts
            // at 11264.
            if (second && start < change + r.blockSize && r.rateFromChange > 0.0)
                engine.prepare (r.rateFromChange);

            // The record is set in every block after any re-preparation, so each process call sees
            // the record set since that preparation.
            engine.setParameters (second ? r.second : r.first);
            engine.process (signal.left.data() + start, signal.right.data() + start, length);

            // Only after the first block, and only when that block ran unprepared.
            if (start == 0 && r.processesBeforePreparing)
                engine.prepare (r.sampleRate);
        });

        return signal;
    }

    std::string valueAndBits (float x)
    {
        std::ostringstream text;
        // The value, then its bits as eight hex digits, so values that print alike can be told
        // apart.
        text << testing::PrintToString (x) << " (0x" << std::hex << std::setw (8) << std::setfill ('0') << bitsOf (x) << ")";
        return text.str();
    }

    testing::AssertionResult sameSamples (const StereoSignal& engine, const StereoSignal& reference)
    {
        for (size_t i = 0; i < reference.left.size(); ++i)
            for (const bool left : { true, false })
            {
                const float fast = (left ? engine.left : engine.right)[i];
                const float plain = (left ? reference.left : reference.right)[i];
                // Compares bit patterns, not values with ==: NaN must match NaN with the same
                // bits, and +0 and -0 count as different. Stops at the first difference, checking
                // left before right at each sample.
                if (bitsOf (fast) != bitsOf (plain))
                    return testing::AssertionFailure() << "sample " << i << " of " << reference.left.size() << ", "
                                                       << (left ? "left" : "right") << ": engine " << valueAndBits (fast)
                                                       << ", reference " << valueAndBits (plain);
            }

        return testing::AssertionSuccess();
    }

    void expectEngineMatchesReference (const Render& r)
    {
        const std::string where = r.name + ", " + std::to_string ((int) r.sampleRate) + " Hz, blocks of "
                                + std::to_string (r.blockSize);
        // 0.45 s at the render's rate, for example 21600 samples at 48000 Hz.
        const int numSamples = (int) (renderSeconds * (float) r.sampleRate);
        StereoSignal input = clicksAndNoise (numSamples, r.loudness);
        for (const Frame& f : r.frames)
        {
            // Frames overwrite the generated samples rather than add to them.
            input.left[(size_t) (numSamples / 2 + f.fromChange)] = f.left;
            input.right[(size_t) (numSamples / 2 + f.fromChange)] = f.right;
        }

        reference::Reverb plain;
        // The reference runs first, and its output is the expectation for both loops.
        const StereoSignal expected = render (plain, r, input);

        // Otherwise the render would not show what it is there for.
        EXPECT_EQ (plain.overflowedBlocks() > 0, r.overflows) << where;

        // A new engine for each loop, so both start from construction; useBaselineInstructionsOnly
        // is called before any other call.
        for (const auto instructions : { Instructions::best, Instructions::baseline })
        {
            ReverbEngine engine;
            if (instructions == Instructions::baseline)
                engine.useBaselineInstructionsOnly();

            EXPECT_TRUE (sameSamples (render (engine, r, input), expected))
                << where << (instructions == Instructions::best ? ", default loop" : ", baseline loop");
        }
    }
}

TEST (Reference, TheFastEngineMatchesThePlainReferenceToTheBit)
{
    // inTurn assigns block sizes and rates by position, so reordering this list changes which pair
    // each scenario meets.
    auto renders = inTurn ({
        { "Opening 0 to 100", opening (0.0f), opening (1.0f) },
        { "Opening 35 to 0", opening (0.35f), opening (0.0f) },
        { "Opening 100 to 35", opening (1.0f, 0.8f), opening (0.35f, 0.3f) },
        sweep ("size 0 to 1", &EngineParams::size, 0.0f, 1.0f),
        sweep ("size 1 to 0", &EngineParams::size, 1.0f, 0.0f),
        sweep ("diffusion 0 to 1", &EngineParams::diffusion, 0.0f, 1.0f),
        sweep ("spread 0 to 1", &EngineParams::spread, 0.0f, 1.0f),
        sweep ("spread 1 to 0", &EngineParams::spread, 1.0f, 0.0f),
        sweep ("feedback 0 to 0.99", &EngineParams::feedback, 0.0f, 0.99f),
        sweep ("mod depth 5 to 0 ms", &EngineParams::modDepthMs, 5.0f, 0.0f),
        sweep ("mod rate 0 to 1", &EngineParams::modRate, 0.0f, 1.0f),
        sweep ("low-frequency boost 1 to 0", &EngineParams::lowDiffusionBoost, 1.0f, 0.0f),
        sweep ("mix 0 to 1", &EngineParams::mix, 0.0f, 1.0f),
        sweep ("pre-delay 0 to 2000 ms", &EngineParams::preDelayMs, 0.0f, 2000.0f),
        sweep ("pre-delay gliding up past 2 samples", &EngineParams::preDelayMs, 0.02f, 0.1f),
        sweep ("low shelf -24 to +24 dB", &EngineParams::lowShelfGainDb, -24.0f, 24.0f),
        sweep ("high shelf +24 to -24 dB", &EngineParams::highShelfGainDb, 24.0f, -24.0f),
        with (sweep ("shelf slope 0 to 1, +9 dB shelves", &EngineParams::shelfSlope, 0.0f, 1.0f), [] (Render& r) {
            // All four shelf gains at +9 dB, so the slope has shelves to act on.
            r.first.lowShelfGainDb = r.first.highShelfGainDb = r.second.lowShelfGainDb = r.second.highShelfGainDb = 9.0f;
        }),
        sweep ("rotation share 0 to 1", &EngineParams::rotationShare, 0.0f, 1.0f),
        sweep ("tank delay 0 to 2000 ms", &EngineParams::tankDelayMs, 0.0f, 2000.0f),
        sweep ("tank delay gliding up from a sample or two", &EngineParams::tankDelayMs, 0.03f, 0.3f),
        with (sweep ("clip ceiling 4 to 1, loud input", &EngineParams::clipCeiling, 4.0f, 1.0f),
              [] (Render& r) { r.loudness = 4.0f; }),
        with ({ "freeze on", opening (0.7f), opening (0.7f) }, [] (Render& r) { r.second.freeze = true; }),
        with ({ "feedback 0.995 without freeze, then input muted", opening (0.6f), opening (0.6f) }, [] (Render& r) {
            // Feedback 0.995 in both halves with freeze off; the second half mutes the input,
            // leaving the tail to ring by itself.
            r.first.feedback = r.second.feedback = 0.995f;
            r.second.muteInput = true;
        }),
        with ({ "two input channels whose sum overflows", opening (0.5f), opening (0.5f) }, [] (Render& r) {
            // Both channels at float max, whose sum overflows. overflows stays false, so the
            // reference must count no overflowed block.
            r.frames = { { 10, std::numeric_limits<float>::max(), std::numeric_limits<float>::max() } };
        }),
        with ({ "silent before preparation", opening (0.4f), opening (0.9f) },
              [] (Render& r) { r.processesBeforePreparing = true; }),
        with ({ "prepared again at another rate halfway", opening (0.8f), opening (0.2f) },
              [] (Render& r) { r.rateFromChange = 88200.0; }),
    });

    // Appended after inTurn, so they keep their drawn block sizes and rates.
    for (const Render& r : randomRenders (12))
        renders.push_back (r);

    for (const Render& r : renders)
        expectEngineMatchesReference (r);
}

TEST (Reference, TheFastEngineMatchesThePlainReferenceOnNonFiniteValuesAndOverflow)
{
    EngineParams nothingFinite;
    // Every float field is NaN, then size becomes +infinity and tank delay -infinity.
    for (auto field : EngineParams::floatFields)
        nothingFinite.*field = notANumber;
    nothingFinite.size = infinity;
    nothingFinite.tankDelayMs = -infinity;

    EngineParams someNotFinite = opening (0.5f);
    someNotFinite.size = notANumber;
    someNotFinite.mix = infinity;
    someNotFinite.tankDelayMs = -infinity;
    someNotFinite.clipCeiling = notANumber;

    EngineParams shelvedAndDelayed = opening (0.7f, 0.6f);
    shelvedAndDelayed.lowShelfGainDb = 6.0f;
    shelvedAndDelayed.preDelayMs = 20.0f;

    const float largest = std::numeric_limits<float>::max();

    // Four renders: blocks of 1, 3, 4 and 5 at 44100, 48000, 96000 and 44100 Hz.
    const auto renders = inTurn ({
        { "a record with no finite value keeps the one before", shelvedAndDelayed, nothingFinite },
        { "the first record's non-finite values keep the new engine's", someNotFinite, opening (0.5f) },
        with ({ "NaN and infinite input samples while the mix glides, which leave no trace but their own silence",
                opening (0.2f, 0.1f), opening (0.9f, 1.0f) },
              [] (Render& r) {
                  // Non-finite samples on one or both channels at 100, 700 and 2000 samples after
                  // the change.
                  r.frames = { { 100, notANumber, 0.25f }, { 700, 0.1f, infinity }, { 2000, -infinity, -infinity } };
              }),
        with ({ "finite input that overflows the network while the Opening glides", opening (0.3f), opening (1.0f, 0.9f) },
              [largest] (Render& r) {
                  // Finite samples at float max and -3e38 on consecutive frames, which the
                  // reference must report as an overflowed block.
                  r.frames = { { 31, largest, 0.0f }, { 32, -3.0e38f, largest } };
                  r.overflows = true;
              }),
    });

    for (const Render& r : renders)
        expectEngineMatchesReference (r);
}
