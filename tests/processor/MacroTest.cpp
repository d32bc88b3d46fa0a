/*
 * Checks the Opening macro of QuillmereProcessor. Moving Opening leaves a change pending. A timer
 * tick then rewrites the six advanced parameters from the curve that openingToAdvanced gives, and
 * a block processed in between also counts the change. While the change is pending, the audio
 * follows the curve instead of the advanced parameters. Each test drives the processor only
 * through setParameter, timerCallback, prepareToPlay and processBlock. Expected audio comes from a
 * ReferenceEngine fed either the curve or advancedFromParameters, and is compared sample by sample
 * with sameSamples.
 */
#include <gtest/gtest.h>

#include "ProcessorTestHelpers.h"

#include <cmath>
#include <functional>
#include <utility>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Opening in percent is scaled to 0..1 before the curve is asked (60 becomes 0.6), and the result
// is the index-th advanced value in parameter units. Indices follow advancedParamTable: 0 is size
// and 2 is spread, as the margin test below relies on.
float curveValue (float openPercent, int index)
{
    return openingToAdvanced (openPercent * 0.01f).getParameterValue (index);
}

// Every advanced parameter sits where the macro would put it for this Opening.
void expectAdvancedOnCurve (const QuillmereProcessor& processor, float openPercent)
{
    // Each curve value goes through the parameter's own range to 0..1, so the 1e-6 tolerance
    // applies on the normalised scale the parameter stores.
    for (int i = 0; i < (int) advancedParamTable.size(); ++i)
    {
        auto* param = processor.parameters.getParameter (advancedParamTable[(size_t) i].id);
        const auto& range = param->getNormalisableRange();
        SCOPED_TRACE (juce::String (advancedParamTable[(size_t) i].id) + " at Opening " + juce::String (openPercent));
        EXPECT_NEAR (param->getValue(), range.convertTo0to1 (curveValue (openPercent, i)), 1.0e-6f);
    }
}

// A stereo buffer of zero samples lets processBlock run its per-block bookkeeping, such as
// noticing a moved Opening, with no audio at all.
void processEmptyBlock (QuillmereProcessor& processor)
{
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (empty, midi);
}
}

// WriteCounter is attached before any edit, so the single write expected at the end is the edit of
// size. The ticks that follow add none and keep 80, because Opening never moved.
TEST (OpeningMacro, FreshInstanceHasNothingPending)
{
    QuillmereProcessor processor;
    WriteCounter counter (processor);

    processor.timerCallback();
    EXPECT_EQ (counter.writes, 0);

    // An advanced edit with Opening untouched is not overwritten by later ticks.
    setParameter (processor, "size", 80.0f);
    processor.timerCallback();
    processor.timerCallback();
    EXPECT_EQ (counter.writes, 1);
    EXPECT_FLOAT_EQ (rawValue (processor, "size"), 80.0f);
    EXPECT_EQ (rawValue (processor, ParamIds::open), ParamDefaults::open);
}

// The three advanced edits before each move of Opening must all be overwritten by one tick. The
// values run both up and down, including both ends 0 and 100.
TEST (OpeningMacro, EachDetectedChangeRewritesAllSixFromTheCurve)
{
    QuillmereProcessor processor;
    WriteCounter counter (processor);

    // Each step: edits made first, then Opening moved, then one tick with no audio at all.
    const float openings[] = { 60.0f, 0.0f, 100.0f, 20.0f, 35.0f };

    for (float open : openings)
    {
        setParameter (processor, "modDepth", 3.0f);
        setParameter (processor, "modRate", 70.0f);
        setParameter (processor, "size", 10.0f);
        setParameter (processor, ParamIds::open, open);

        processor.timerCallback();
        expectAdvancedOnCurve (processor, open);
        EXPECT_FLOAT_EQ (rawValue (processor, ParamIds::open), open);
    }

    // Across all five rounds of edits and rewrites, no gesture may be raised.
    EXPECT_EQ (counter.gestures, 0);
}

// Size is nudged 5e-7 off its curve value, inside the one-millionth margin, so the tick must leave
// its bits untouched. Spread is 3e-6 off, outside it, so it is rewritten to within 1e-7. The
// counter is created after the nudges, so only the tick's own writes are counted.
TEST (OpeningMacro, WritesOnlyValuesFurtherThanOneMillionthAway)
{
    QuillmereProcessor processor;
    setParameter (processor, ParamIds::open, 60.0f);

    auto* size = processor.parameters.getParameter ("size");
    auto* spread = processor.parameters.getParameter ("spread");
    const float sizeTarget = size->convertTo0to1 (curveValue (60.0f, 0));
    const float spreadTarget = spread->convertTo0to1 (curveValue (60.0f, 2));

    size->setValueNotifyingHost (sizeTarget + 5.0e-7f);
    spread->setValueNotifyingHost (spreadTarget + 3.0e-6f);
    const float sizeBefore = size->getValue();

    WriteCounter counter (processor);
    processor.timerCallback();

    EXPECT_EQ (size->getValue(), sizeBefore);
    EXPECT_NEAR (spread->getValue(), spreadTarget, 1.0e-7f);

    // Diffusion, spread and feedback move; Mod Depth and Mod Rate already hold the curve's
    // fixed values and size is within the margin.
    EXPECT_EQ (counter.writes, 3);
}

// A listener on size fires when the tick writes size for Opening 70. It then plays the audio
// thread: Opening goes to 90 and an empty block counts that change in the middle of the tick.
TEST (OpeningMacro, AChangeCountedDuringTheTickIsAppliedAgain)
{
    QuillmereProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);

    // While the tick writes the curve for 70 %, the audio thread sees Opening move to 90 %.
    struct MoveOpeningDuringWrite : juce::AudioProcessorParameter::Listener
    {
        explicit MoveOpeningDuringWrite (QuillmereProcessor& p) : processor (p) {}

        void parameterValueChanged (int, float) override
        {
            // std::exchange reads and disarms in one step, so only the first write of size during
            // the tick moves Opening. The nested calls cannot trigger it again.
            if (std::exchange (armed, false))
            {
                setParameter (processor, ParamIds::open, 90.0f);
                processEmptyBlock (processor);
            }
        }

        void parameterGestureChanged (int, bool) override {}

        QuillmereProcessor& processor;
        bool armed = false;
    } mover (processor);

    auto* size = processor.parameters.getParameter ("size");
    size->addListener (&mover);

    setParameter (processor, ParamIds::open, 70.0f);
    mover.armed = true;
    processor.timerCallback();
    // The listener is taken off before the next tick, so that tick runs with no interference.
    size->removeListener (&mover);

    expectAdvancedOnCurve (processor, 70.0f);

    // Opening is still 90 and already noted, so only the pending count brings the next write.
    processor.timerCallback();
    expectAdvancedOnCurve (processor, 90.0f);
}

// Opening goes from its default to 80 and back before a tick. With an empty block in between, the
// block has counted the move, so the tick rewrites the curve for the default Opening. With the
// timer alone, Opening looks unchanged and size keeps its edited 90.
TEST (OpeningMacro, AnEmptyBlockStillDetectsAChange)
{
    for (bool withBlock : { true, false })
    {
        SCOPED_TRACE (withBlock ? "with empty block" : "timer alone");
        QuillmereProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);

        setParameter (processor, "size", 90.0f);
        setParameter (processor, ParamIds::open, 80.0f);

        if (withBlock)
            processEmptyBlock (processor);

        // Back to where it was before the next tick: only a change the block counted survives.
        setParameter (processor, ParamIds::open, ParamDefaults::open);
        processor.timerCallback();

        if (withBlock)
            expectAdvancedOnCurve (processor, ParamDefaults::open);
        else
            EXPECT_FLOAT_EQ (rawValue (processor, "size"), 90.0f);
    }
}

// The steps run in order on one processor and one reference engine, so the filter state of both
// carries from block to block. Each step makes its change, then processes one block of fresh noise
// and compares it with the reference. The reference uses the curve while a change is pending and
// the parameters otherwise.
TEST (OpeningMacro, SoundFollowsTheCurveWhilePendingAndTheParametersOtherwise)
{
    QuillmereProcessor processor;
    ReferenceEngine reference;
    juce::MidiBuffer midi;

    setParameter (processor, ParamIds::mix, 70.0f);
    setParameter (processor, "size", 90.0f);
    processor.prepareToPlay (sampleRate, blockSize);
    reference.prepare (advancedFromParameters (processor), 70.0f, sampleRate);

    enum class Expect { parameters, curve };

    struct Step
    {
        const char* what;
        std::function<void()> change;
        Expect expect;
    };

    const Step steps[] = {
        { "an advanced edit is heard at the next block", [&] { setParameter (processor, "diffusion", 20.0f); }, Expect::parameters },
        { "Opening moved, no tick yet",                  [&] { setParameter (processor, ParamIds::open, 80.0f); },      Expect::curve },
        { "an advanced edit while pending is ignored",   [&] { setParameter (processor, "size", 10.0f); },      Expect::curve },
        { "the tick brings the parameters in step",      [&] { processor.timerCallback(); },                    Expect::parameters },
        { "a mix change applies in step",                [&] { setParameter (processor, ParamIds::mix, 30.0f); },       Expect::parameters },
    };

    // The seed is incremented for every step, so no two blocks carry the same noise.
    int seed = 1;

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change();

        auto buffer = noise (blockSize, seed++);
        auto expected = buffer;

        // The curve is read from the current Opening, 80 from the second step onwards, and the mix
        // is read live, so the last step's 30 % is already heard in its own block.
        const auto settings = step.expect == Expect::curve ? openingToAdvanced (rawValue (processor, ParamIds::open) * 0.01f)
                                                           : advancedFromParameters (processor);
        reference.process (settings, rawValue (processor, ParamIds::mix), expected);
        processor.processBlock (buffer, midi);

        EXPECT_TRUE (sameSamples (buffer, expected));
    }

    EXPECT_FLOAT_EQ (rawValue (processor, ParamIds::open), 80.0f);
}

// Opening is moved before prepareToPlay, so preparation happens while a change is pending. The
// engine must be prepared from the parameters, with size at 90, and the first block must then move
// toward the curve.
TEST (OpeningMacro, PreparationWhilePendingUsesTheParameters)
{
    QuillmereProcessor processor;
    juce::MidiBuffer midi;

    setParameter (processor, "size", 90.0f);
    setParameter (processor, ParamIds::open, 70.0f);
    const auto fromParameters = advancedFromParameters (processor);
    const auto fromCurve = openingToAdvanced (0.7f);

    processor.prepareToPlay (sampleRate, blockSize);

    // The two reference engines differ only in what they were prepared with. Both then process
    // with the curve settings, and the output must match the one prepared from the parameters and
    // differ from the other.
    ReferenceEngine prepareFromParameters, prepareFromCurve;
    prepareFromParameters.prepare (fromParameters, ParamDefaults::mix, sampleRate);
    prepareFromCurve.prepare (fromCurve, ParamDefaults::mix, sampleRate);

    auto buffer = noise (blockSize, 7);
    auto expected = buffer;
    auto other = buffer;
    prepareFromParameters.process (fromCurve, ParamDefaults::mix, expected);
    prepareFromCurve.process (fromCurve, ParamDefaults::mix, other);
    processor.processBlock (buffer, midi);

    EXPECT_TRUE (sameSamples (buffer, expected));
    EXPECT_FALSE (sameSamples (buffer, other)) << "the first block should glide from the prepared values";
}

TEST (OpeningMacro, MonoInputReachesBothChannelsAndStereoIsLeftAlone)
{
    for (auto inputSet : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
    {
        SCOPED_TRACE (inputSet.getDescription());
        QuillmereProcessor processor;
        juce::MidiBuffer midi;

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (inputSet);
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.prepareToPlay (sampleRate, blockSize);

        ReferenceEngine reference;
        reference.prepare (advancedFromParameters (processor), ParamDefaults::mix, sampleRate);

        auto buffer = noise (blockSize, 11);
        auto expected = buffer;

        // With a mono input, the processor is expected to feed channel 0 to both channels. Channel
        // 0 is copied over channel 1 for all 512 samples before the reference processes, while a
        // stereo input is left as it is.
        if (inputSet == juce::AudioChannelSet::mono())
            expected.copyFrom (1, 0, expected, 0, 0, blockSize);

        reference.process (advancedFromParameters (processor), ParamDefaults::mix, expected);
        processor.processBlock (buffer, midi);

        EXPECT_TRUE (sameSamples (buffer, expected));
    }
}

// No tick is run after Opening moves to 60, so getMacroValue must follow the curve at the current
// Opening itself, not the advanced parameters.
TEST (OpeningMacro, MacroValueIsTheCurveAtTheCurrentOpening)
{
    QuillmereProcessor processor;

    // At the default Opening the curve gives the layout's defaults exactly.
    for (int i = 0; i < (int) advancedParamTable.size(); ++i)
    {
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (processor.parameters.getParameter (advancedParamTable[(size_t) i].id));
        EXPECT_EQ (processor.getMacroValue (i), param->get()) << advancedParamTable[(size_t) i].id;
    }

    setParameter (processor, ParamIds::open, 60.0f);

    for (int i = 0; i < (int) advancedParamTable.size(); ++i)
        EXPECT_EQ (processor.getMacroValue (i), curveValue (rawValue (processor, ParamIds::open), i)) << advancedParamTable[(size_t) i].id;
}
