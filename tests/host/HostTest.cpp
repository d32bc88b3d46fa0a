// The built module driven through the framework's VST3 hosting, as a host drives it.

#include <gtest/gtest.h>

#include "ModuleHost.h"
#include "common/EngineBlocks.h"
#include "common/TemporaryHomeFolder.h"
#include "engine/ReverbEngine.h"

#include <cstring>
#include <map>

namespace
{
// Set once in main from the first non-gtest argument, resolved against the working directory,
// before any test runs; every load opens a new instance from this same bundle.
juce::File bundle;

// Used as the maximum block size for loadVst3Plugin and prepareToPlay, and as the block length for
// both the plug-in and engine paths, so the two paths cut the audio at the same sample positions.
constexpr int blockSize = 256;

// The two arrays are index-matched: entry i in each is the same parameter, and i is also the index
// given to getParameterValue and setFromParameterValue. Reordering one without the other compares
// the wrong parameters.
const char* const advancedIds[6]   = { "size", "diffusion", "spread", "feedback", "modDepth", "modRate" };
const char* const advancedNames[6] = { "Size", "Diffusion", "Spread", "Feedback", "Mod Depth", "Mod Rate" };

// On a load failure this records a non-fatal failure and returns nullptr, so each caller must
// ASSERT_NE before using the result.
std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate, const juce::AudioChannelSet& input)
{
    juce::String error;
    auto plugin = loadVst3Plugin (bundle, sampleRate, blockSize, error);

    if (plugin == nullptr)
    {
        ADD_FAILURE() << error;
        return nullptr;
    }

    auto layout = plugin->getBusesLayout();
    // Only the main input bus is changed, before prepareToPlay, so the instance is prepared for
    // the requested mono or stereo input. The output bus keeps the plug-in's default.
    layout.getChannelSet (true, 0) = input;
    EXPECT_TRUE (plugin->setBusesLayout (layout));
    plugin->prepareToPlay (sampleRate, blockSize);
    return plugin;
}

// Releasing and preparing again restarts processing from a freshly prepared state, which is what
// the comparisons assume: a new ReverbEngine, or a second instance given the same treatment.
void reprepare (juce::AudioPluginInstance& plugin, double sampleRate)
{
    plugin.releaseResources();
    plugin.prepareToPlay (sampleRate, blockSize);
}

// Looks up by display name, not by parameter ID.
juce::AudioProcessorParameter& parameter (juce::AudioPluginInstance& plugin, const char* name)
{
    auto* p = findParameter (plugin, name);
    EXPECT_NE (p, nullptr) << name;
    return *p;
}

// The processor's own blob inside the state the host keeps (followed by the framework's
// private block, which the length field leaves out).
juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    // The host state is the framework's XML, whose "IComponent" child holds the component state in
    // Base64. With no XML or no such child, the returned block stays empty.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

    juce::MemoryBlock component;

    if (xml != nullptr)
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());

    return component;
}

void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& component)
{
    // Only the IComponent child is written, so a restore through here carries the component's
    // state and nothing for the controller.
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (state, hostState);
    plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
}

std::unique_ptr<juce::XmlElement> processorXml (const juce::MemoryBlock& component)
{
    // The processor's blob starts with XML in the framework's binary form: a 4-byte tag, a 4-byte
    // little-endian length, the text and a terminating zero. Reading stops there and ignores the
    // framework block that follows.
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
}

// The values exactly as the processor holds them, from the state it saves.
std::map<juce::String, float> rawValues (juce::AudioPluginInstance& plugin)
{
    std::map<juce::String, float> values;

    // Each PARAM child contributes its "id" and "value". Values are parsed as doubles and narrowed
    // to float; no XML gives an empty map.
    if (const auto xml = processorXml (componentState (plugin)))
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            values[child->getStringAttribute ("id")] = (float) child->getDoubleAttribute ("value");

    return values;
}

void waitForOpeningCurve (juce::AudioPluginInstance& plugin, float openPercent)
{
    // Opening is given in percent, so 60 becomes 0.6 before the curve is computed.
    const auto curve = openingToAdvanced (openPercent * 0.01f);
    std::vector<std::pair<juce::AudioProcessorParameter*, float>> targets;

    for (int i = 0; i < 6; ++i)
    {
        auto& p = parameter (plugin, advancedNames[i]);
        // Each curve value goes through the parameter's own text conversion at 9 significant
        // digits, so the targets are normalised values the timer can actually produce.
        targets.emplace_back (&p, p.getValueForText (juce::String ((double) curve.getParameterValue (i), 9)));
    }

    // ASSERT_TRUE here returns only from this helper, and the calling test goes on after the
    // failure is recorded.
    ASSERT_TRUE (waitForParameterValues (plugin, targets, 10000)) << "the plug-in's timer never applied the Opening curve";
}

juce::AudioBuffer<float> noise (int numSamples, int seed)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    // A fixed seed gives the same stereo signal on every call, with samples in the range -0.5 to
    // just under 0.5.
    juce::Random random (seed);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);

    return buffer;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Compares bit for bit, channels 0 and 1 only, and over a's length, so b must hold at least as
    // many samples.
    for (int c = 0; c < 2; ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

juce::AudioBuffer<float> processThroughPlugin (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input)
{
    auto output = input;
    juce::MidiBuffer midi;

    forEachBlock (output.getNumSamples(), blockSize, [&] (int start, int length)
    {
        // The block refers to output's own memory rather than copying it, so processing writes
        // straight into output.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, length);
        plugin.processBlock (block, midi);
    });

    return output;
}
}

TEST (Host, AudioIsBitIdenticalToTheEnginePath)
{
    struct Case
    {
        const char* what;
        double sampleRate;
        juce::AudioChannelSet input;
        float open, mix;
        std::vector<std::pair<const char*, float>> advanced;
    };

    const Case cases[] = {
        { "defaults",                44100.0, juce::AudioChannelSet::stereo(), 35.0f, 50.0f, {} },
        { "Opening 80, Mix 30",      48000.0, juce::AudioChannelSet::stereo(), 80.0f, 30.0f, {} },
        { "advanced edits, mono in", 48000.0, juce::AudioChannelSet::mono(),   20.0f, 100.0f, { { "Size", 90.0f }, { "Mod Depth", 3.0f }, { "Feedback", 99.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto plugin = load (c.sampleRate, c.input);
        ASSERT_NE (plugin, nullptr);

        setParameterInUnits (parameter (*plugin, "Opening"), c.open);
        setParameterInUnits (parameter (*plugin, "Mix"), c.mix);
        flushParameterChanges (*plugin);
        waitForOpeningCurve (*plugin, c.open);

        for (const auto& [name, value] : c.advanced)
            setParameterInUnits (parameter (*plugin, name), value);

        flushParameterChanges (*plugin);
        reprepare (*plugin, c.sampleRate);

        // The engine path, fed the values exactly as the processor holds them.
        const auto raw = rawValues (*plugin);
        // Six advanced values plus "open" and "mix".
        ASSERT_EQ (raw.size(), 8u);
        AdvancedSettings settings {};

        for (int i = 0; i < 6; ++i)
            settings.setFromParameterValue (i, raw.at (advancedIds[i]));

        // Mix is stored in percent: 30 becomes 0.3.
        const auto params = makeEngineParams (settings, raw.at ("mix") * 0.01f);
        EXPECT_FLOAT_EQ (raw.at ("open"), c.open);

        // 5 × 256 + 100 = 1380 samples, which is not a whole number of blocks, so the last,
        // shorter block is also compared.
        const auto input = noise (5 * blockSize + 100, 21);
        const auto output = processThroughPlugin (*plugin, input);

        auto expected = input;

        // With a mono input the plug-in sees channel 0 only and feeds it to both sides, so the
        // engine is given the same signal on both channels.
        if (c.input == juce::AudioChannelSet::mono())
            expected.copyFrom (1, 0, expected, 0, 0, expected.getNumSamples());

        ReverbEngine engine;
        engine.setParameters (params);
        engine.prepare (c.sampleRate);
        renderEngineInBlocks (engine, expected.getWritePointer (0), expected.getWritePointer (1), expected.getNumSamples(),
                              blockSize, [&] (int) { return params; });

        EXPECT_TRUE (sameSamples (output, expected));
        EXPECT_FALSE (sameSamples (output, input)) << "the reverb should change the signal";
    }
}

TEST (Host, StateSavedByTheHostRestoresAFreshInstance)
{
    auto original = load (48000.0, juce::AudioChannelSet::stereo());
    ASSERT_NE (original, nullptr);

    setParameterInUnits (parameter (*original, "Opening"), 60.0f);
    flushParameterChanges (*original);
    waitForOpeningCurve (*original, 60.0f);
    setParameterInUnits (parameter (*original, "Mix"), 20.0f);
    setParameterInUnits (parameter (*original, "Size"), 12.0f);
    setParameterInUnits (parameter (*original, "Mod Rate"), 70.0f);
    flushParameterChanges (*original);

    // The two flags reach the processor only through its editor or a restored state.
    {
        auto component = componentState (*original);
        auto xml = processorXml (component);
        ASSERT_NE (xml, nullptr);
        const auto* bytes = static_cast<const char*> (component.getData());
        // The processor's own part is 9 + length bytes (tag, length field, trailing zero). For a
        // 300-character XML it is 309 bytes, and the framework block starts at offset 309.
        const auto ownSize = 9 + juce::ByteOrder::littleEndianInt (bytes + 4);
        const juce::MemoryBlock frameworkBlock (bytes + ownSize, component.getSize() - ownSize);

        xml->setAttribute ("advancedVisible", "1");
        xml->setAttribute ("safeMode", "1");
        juce::MemoryBlock edited;
        juce::AudioProcessor::copyXmlToBinary (*xml, edited);
        // The framework block is appended back unchanged, so only the processor's XML differs from
        // what the instance saved.
        edited.append (frameworkBlock.getData(), frameworkBlock.getSize());
        setComponentState (*original, edited);
    }

    juce::MemoryBlock hostState;
    original->getStateInformation (hostState);

    auto restored = load (48000.0, juce::AudioChannelSet::stereo());
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (hostState.getData(), (int) hostState.getSize());

    for (int i = 0; i < original->getParameters().size(); ++i)
        EXPECT_EQ (restored->getParameters()[i]->getValue(), original->getParameters()[i]->getValue())
            << original->getParameters()[i]->getName (100);

    EXPECT_EQ (rawValues (*restored), rawValues (*original));

    const auto flags = processorXml (componentState (*restored));
    ASSERT_NE (flags, nullptr);
    EXPECT_EQ (flags->getStringAttribute ("advancedVisible"), "1");
    EXPECT_EQ (flags->getStringAttribute ("safeMode"), "1");

    // Nothing pending after the restore: give the timer time to show otherwise.
    juce::Thread::sleep (150);
    flushParameterChanges (*restored);
    // Size was edited after the Opening curve was applied; if the timer had reapplied the curve on
    // restore, this value would no longer be 12.
    EXPECT_FLOAT_EQ (rawValues (*restored).at ("size"), 12.0f);

    reprepare (*original, 48000.0);
    reprepare (*restored, 48000.0);
    const auto input = noise (4 * blockSize, 5);
    // Both instances were reprepared just before, so they start from the same point and must give
    // identical samples for the same input.
    EXPECT_TRUE (sameSamples (processThroughPlugin (*restored, input), processThroughPlugin (*original, input)));
}

TEST (Host, BypassPassesTheInputThroughAndSurvivesTheState)
{
    for (auto input : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        SCOPED_TRACE (input.getDescription());
        auto plugin = load (48000.0, input);
        ASSERT_NE (plugin, nullptr);

        auto* bypass = plugin->getBypassParameter();
        ASSERT_NE (bypass, nullptr);
        EXPECT_EQ (bypass->getName (100), "Bypass");
        EXPECT_EQ (bypass->getValue(), 0.0f);

        bypass->setValueNotifyingHost (1.0f);
        flushParameterChanges (*plugin);

        const auto in = noise (3 * blockSize, 9);
        const auto out = processThroughPlugin (*plugin, in);

        // A mono input (the buffer's first channel) reaches both sides, as while processing.
        for (int channel = 0; channel < 2; ++channel)
        {
            // With mono input, both outputs must carry channel 0 of the buffer.
            const int source = input == juce::AudioChannelSet::mono() ? 0 : channel;
            EXPECT_EQ (std::memcmp (out.getReadPointer (channel), in.getReadPointer (source),
                                    sizeof (float) * (size_t) in.getNumSamples()), 0) << "channel " << channel;
        }

        juce::MemoryBlock hostState;
        plugin->getStateInformation (hostState);
        auto restored = load (48000.0, input);
        ASSERT_NE (restored, nullptr);
        restored->setStateInformation (hostState.getData(), (int) hostState.getSize());
        // The bypass value is saved in the host's state and a new instance restores it.
        EXPECT_EQ (restored->getBypassParameter()->getValue(), 1.0f);
    }
}

TEST (Host, TailIsSixtySecondsAtAnyRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto plugin = load (rate, juce::AudioChannelSet::stereo());
        ASSERT_NE (plugin, nullptr);
        // The tail is the same 60 seconds at every sample rate checked (44.1, 48 and 96 kHz).
        EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 60.0) << rate;
    }
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s <path to Quillmere.vst3>\n", argv[0]);
        return 2;
    }

    // The hosting needs a message manager on this thread; the module runs its own.
    juce::ScopedJuceInitialiser_GUI framework;

    bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    // The module reads its per-user settings file.
    const TemporaryHomeFolder home;

    return RUN_ALL_TESTS();
}
