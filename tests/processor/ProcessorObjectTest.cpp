/*
 * Checks the processor's fixed surface: which bus layouts it accepts, its default buses and
 * constant answers, and the plugin creation function. makeLayout builds layouts from initializer
 * lists. A table of cases goes through checkBusesLayoutSupported, and setBusesLayout then shows
 * that a refused layout leaves the channel counts as they were while an accepted one takes effect.
 * A second test reads names, tail, latency, MIDI flags and program handling from a fresh
 * processor. The third checks that the creation entry point gives a QuillmereProcessor with eight
 * parameters.
 */
#include <gtest/gtest.h>

#include "processor/QuillmereProcessor.h"

namespace
{
// Builds a layout with one bus per listed channel set, in order. An empty list gives no bus on
// that side, which the "no input bus" case relies on.
juce::AudioProcessor::BusesLayout makeLayout (std::initializer_list<juce::AudioChannelSet> inputs,
                                              std::initializer_list<juce::AudioChannelSet> outputs)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.addArray (inputs);
    layout.outputBuses.addArray (outputs);
    return layout;
}
}

// Only two rows are accepted: a stereo output with a mono or stereo input. Any non-stereo output
// is refused, and so is a disabled, discrete two-channel or three-channel input.
TEST (ProcessorObject, AcceptsOnlyStereoOrMonoInWithStereoOut)
{
    using Set = juce::AudioChannelSet;

    // Each case carries its own name, so SCOPED_TRACE shows which row failed.
    struct Case { const char* name; juce::AudioProcessor::BusesLayout layout; bool accepted; };

    const Case cases[] = {
        { "stereo in, stereo out",        makeLayout ({ Set::stereo() }, { Set::stereo() }),               true  },
        { "mono in, stereo out",          makeLayout ({ Set::mono() }, { Set::stereo() }),                 true  },
        { "disabled in, stereo out",      makeLayout ({ Set::disabled() }, { Set::stereo() }),             false },
        { "no input bus, stereo out",     makeLayout ({}, { Set::stereo() }),                              false },
        { "stereo in, mono out",          makeLayout ({ Set::stereo() }, { Set::mono() }),                 false },
        { "mono in, mono out",            makeLayout ({ Set::mono() }, { Set::mono() }),                   false },
        { "stereo in, disabled out",      makeLayout ({ Set::stereo() }, { Set::disabled() }),             false },
        { "discrete two in, stereo out",  makeLayout ({ Set::discreteChannels (2) }, { Set::stereo() }),   false },
        { "three in, stereo out",         makeLayout ({ Set::createLCR() }, { Set::stereo() }),            false },
    };

    // One processor serves every case, because checkBusesLayoutSupported only inspects the
    // candidate layout and does not apply it.
    QuillmereProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (processor.checkBusesLayoutSupported (c.layout), c.accepted);
    }

    // The framework asks before it applies a layout, so a refused one never takes hold.
    EXPECT_FALSE (processor.setBusesLayout (makeLayout ({ Set::stereo() }, { Set::mono() })));
    // The default stereo output is still in place after the refused layout.
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    // An accepted layout does change the processor: with a mono input, the total input count drops
    // from two to one.
    EXPECT_TRUE (processor.setBusesLayout (makeLayout ({ Set::mono() }, { Set::stereo() })));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 1);
}

TEST (ProcessorObject, BusesAndFixedAnswers)
{
    QuillmereProcessor processor;

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    // The bus names and default stereo layouts come from the processor's constructor, and the
    // input bus is enabled without any negotiation.
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());

    EXPECT_EQ (processor.getName(), "Quillmere");
    // The tail is fixed at sixty seconds and the latency at zero, whatever the parameters are.
    EXPECT_EQ (processor.getTailLengthSeconds(), 60.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());

    // The framework's wrapper adds its own bypass parameter after the eight.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    // There is one program only. An out-of-range setCurrentProgram leaves the current program at
    // zero, and a rename is ignored, so every index, valid or not, reports an empty name.
    EXPECT_EQ (processor.getNumPrograms(), 1);
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getProgramName (5), "");

    // advancedVisible and safeMode are public fields read directly here, and both start false in a
    // fresh processor.
    EXPECT_FALSE (processor.advancedVisible);
    EXPECT_FALSE (processor.safeMode);
}

TEST (ProcessorObject, CreationFunctionBuildsOneProcessor)
{
    // createPluginFilter hands back a raw pointer that the caller owns, so the unique_ptr deletes
    // it when the test ends.
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());

    // The ASSERT stops the test before the parameter count is read if the concrete type is wrong.
    ASSERT_NE (dynamic_cast<QuillmereProcessor*> (created.get()), nullptr);
    // The count is eight, with no bypass among them, which matches the null bypass parameter
    // checked in the previous test.
    EXPECT_EQ (created->getParameters().size(), 8);
}
