/*
 * Tests how the processor saves and restores its state blob: the byte layout, flags that travel
 * only in the saved copy, round trips, refused and accepted documents, how flag and value text is
 * read, and saves racing restores on two threads. Helpers either build a blob by hand (header,
 * UTF-8 XML, closing zero byte) or edit a saved one. Each case then compares the save output, raw
 * parameter values and the two flags. A timer tick is where a pending Opening change gets applied,
 * so several tests tick once and count writes to show whether a restore left such a change behind.
 */
#include <gtest/gtest.h>

#include "ProcessorTestHelpers.h"
#include "TemporaryHome.h"

#include <cmath>
#include <functional>
#include <thread>

namespace
{
// A blob around a text, with the length field written as given (-1: the text's true length).
juce::MemoryBlock blobAround (const juce::String& text, int64_t lengthField = -1)
{
    // Layout: four magic bytes, a four-byte length, the UTF-8 text and one zero byte, so a 30-byte
    // text gives a 39-byte blob.
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        // The length passes through uint32_t so values above INT_MAX keep their bit pattern;
        // 0xFFFFFFFF is written as four 0xFF bytes and 0x80000000 keeps only its top bit set.
        out.writeInt ((int) (uint32_t) (lengthField < 0 ? (int64_t) text.getNumBytesAsUTF8() : lengthField));
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        // The closing zero is not counted in the length field, which gives the 9 bytes of overhead
        // the layout test checks.
        out.writeByte (0);
    }
    return block;
}

juce::String paramsDocument (const juce::String& rootTag, const juce::String& attributes, const juce::String& children)
{
    // There is no line break between the declaration and the root, matching the single-line text a
    // save produces (the layout test rejects any CR or LF).
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + rootTag + attributes + ">" + children + "</" + rootTag + ">";
}

juce::String paramChild (const char* id, float value)
{
    return "<PARAM id=\"" + juce::String (id) + "\" value=\"" + juce::String (value) + "\"/>";
}

// A processor away from its defaults in every respect, with an Opening change still pending.
void moveAwayFromDefaults (QuillmereProcessor& processor)
{
    setParameter (processor, ParamIds::mix, 20.0f);
    setParameter (processor, "size", 12.0f);
    setParameter (processor, "diffusion", 33.0f);
    setParameter (processor, "spread", 44.0f);
    setParameter (processor, "feedback", 55.0f);
    setParameter (processor, "modDepth", 2.5f);
    setParameter (processor, "modRate", 66.0f);
    // Opening is set after the advanced values, so the next tick would still overwrite them from
    // the Opening curve; the refused-blob test relies on that change staying pending.
    setParameter (processor, ParamIds::open, 77.0f);
    processor.advancedVisible = true;
    processor.safeMode = true;
}

int writesOfOneTick (QuillmereProcessor& processor)
{
    // Counts only the writes made during this one tick; zero means no Opening change was pending.
    WriteCounter counter (processor);
    processor.timerCallback();
    return counter.writes;
}
}

TEST (State, BlobLayoutOfAFreshInstance)
{
    QuillmereProcessor processor;
    const auto blob = save (processor);
    const auto* bytes = static_cast<const uint8_t*> (blob.getData());
    const auto size = blob.getSize();

    // Fewer than 9 bytes cannot hold the header plus the closing zero, and the indexing below
    // would run past the end.
    ASSERT_GT (size, 9u);
    // writeInt stores little-endian, so the magic written by blobAround appears here
    // byte-reversed.
    EXPECT_EQ (std::vector<uint8_t> (bytes, bytes + 4), (std::vector<uint8_t> { 0x56, 0x43, 0x32, 0x21 }));
    // The length field counts only the text: the total minus 4 magic bytes, 4 length bytes and 1
    // zero byte.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (uint32_t) (size - 9));
    EXPECT_EQ (bytes[size - 1], 0);

    // Reading exactly size - 9 bytes and getting the same UTF-8 byte count back shows no zero byte
    // sits inside the text.
    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)), size - 9);
    EXPECT_EQ (text.getNumBytesAsUTF8(), size - 9) << "no zero byte inside the text";
    // 38 is the length of the XML declaration; one space and then the root follow it.
    EXPECT_EQ (text.substring (0, 38), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_TRUE (text.substring (38).startsWith (" <PARAMS advancedVisible=\"0\" safeMode=\"0\">")) << text;
    EXPECT_TRUE (text.endsWith ("</PARAMS>"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    // A block that already holds something is overwritten from its first byte and cut to size.
    juce::MemoryBlock used (4 * size, true);
    // Four times the size and filled with 0x7F, so leftover bytes or a block left too long would
    // break the equality below.
    used.fillWith (0x7F);
    processor.getStateInformation (used);
    EXPECT_EQ (used, blob);

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    // Eight children, and the loop shows each parameter has one carrying its current raw value.
    EXPECT_EQ (xml->getNumChildElements(), 8);

    for (auto* param : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (param)->getParameterID();
        const auto* child = xml->getChildByAttribute ("id", id);
        ASSERT_NE (child, nullptr) << id;
        EXPECT_EQ (child->getTagName(), "PARAM");
        // Compared as float because the attribute is parsed as a double.
        EXPECT_EQ ((float) child->getDoubleAttribute ("value"), rawValue (processor, id.toRawUTF8()));
    }
}

TEST (State, FlagsGoIntoTheSavedCopyOnly)
{
    QuillmereProcessor processor;
    processor.advancedVisible = true;
    processor.safeMode = true;

    const auto blob = save (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("advancedVisible"), "1");
    EXPECT_EQ (xml->getStringAttribute ("safeMode"), "1");

    EXPECT_FALSE (processor.parameters.state.hasProperty ("advancedVisible"));
    EXPECT_FALSE (processor.parameters.state.hasProperty ("safeMode"));
}

TEST (State, RoundTripRestoresEverythingAndLeavesNothingPending)
{
    QuillmereProcessor original;
    moveAwayFromDefaults (original);
    // The tick applies the pending Opening change, moving the advanced values onto its curve;
    // setting size again puts it off the curve, so the blob holds a stored value the restore must
    // keep rather than recompute.
    original.timerCallback();
    setParameter (original, "size", 12.0f);
    const auto blob = save (original);

    QuillmereProcessor restored;
    restore (restored, blob);

    for (auto* param : original.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (param)->getParameterID();
        EXPECT_EQ (rawValue (restored, id.toRawUTF8()), rawValue (original, id.toRawUTF8())) << id;
    }

    EXPECT_TRUE (restored.advancedVisible);
    EXPECT_TRUE (restored.safeMode);
    // No writes on the next tick shows the restore left no Opening change pending.
    EXPECT_EQ (writesOfOneTick (restored), 0);
    // Byte equality covers values, flags and layout at once.
    EXPECT_EQ (save (restored), blob);
}

TEST (State, RefusedBlobsChangeNothing)
{
    // One well-formed blob; each refused case below differs from it in one respect.
    const auto valid = blobAround (paramsDocument ("PARAMS", "", paramChild ("open", 10.0f)));

    auto withByte = [&] (size_t index, uint8_t value)
    {
        auto block = valid;
        // Index 3 is the last magic byte, 0x21, so 0x22 misses it by one.
        static_cast<uint8_t*> (block.getData())[index] = value;
        return block;
    };

    struct Case { const char* name; juce::MemoryBlock blob; };

    // Refused cases: empty, header only, wrong magic, a length of zero, with the top bit set or
    // all ones, text that is not XML, and a length of 30 that ends inside the document.
    const Case cases[] = {
        { "empty",                       juce::MemoryBlock() },
        { "only the header",             juce::MemoryBlock (valid.getData(), 8) },
        { "magic off by one byte",       withByte (3, 0x22) },
        { "length 0",                    blobAround (paramsDocument ("PARAMS", "", paramChild ("open", 10.0f)), 0) },
        { "length with the top bit set", blobAround (paramsDocument ("PARAMS", "", paramChild ("open", 10.0f)), 0x80000000) },
        { "length 0xFFFFFFFF",           blobAround (paramsDocument ("PARAMS", "", paramChild ("open", 10.0f)), 0xFFFFFFFF) },
        { "not XML",                     blobAround ("open=10") },
        { "length cuts the document",    blobAround (paramsDocument ("PARAMS", "", paramChild ("open", 10.0f)), 30) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuillmereProcessor processor;
        moveAwayFromDefaults (processor);
        // Saved before the restore so that any change, even to the flags, shows in the comparison.
        const auto before = save (processor);

        restore (processor, c.blob);

        EXPECT_EQ (save (processor), before);
        EXPECT_TRUE (processor.advancedVisible);
        EXPECT_TRUE (processor.safeMode);

        // The Opening change made before the restore is still pending.
        processor.timerCallback();
        // Size sits on the curve for the current Opening only if the change pending from
        // moveAwayFromDefaults survived the refused restore: Opening 77 becomes 0.77 for
        // openingToAdvanced, whose size times 100 is the expected raw value.
        EXPECT_NEAR (rawValue (processor, "size"), openingToAdvanced (rawValue (processor, ParamIds::open) * 0.01f).size * 100.0f, 1.0e-4f);
    }
}

TEST (State, AcceptedDocuments)
{
    // All six advanced children; whether size is present decides if stored advanced values are
    // kept or recomputed.
    const auto allSix = paramChild ("size", 12.0f) + paramChild ("diffusion", 33.0f) + paramChild ("spread", 44.0f)
                      + paramChild ("feedback", 55.0f) + paramChild ("modDepth", 2.5f) + paramChild ("modRate", 66.0f);

    // Three of the six stored values stand for all of them.
    auto expectStoredAdvanced = [] (const QuillmereProcessor& p)
    {
        EXPECT_FLOAT_EQ (rawValue (p, "size"), 12.0f);
        EXPECT_FLOAT_EQ (rawValue (p, "feedback"), 55.0f);
        EXPECT_FLOAT_EQ (rawValue (p, "modDepth"), 2.5f);
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
        std::function<void (QuillmereProcessor&)> check;
    };

    const Case cases[] = {
        { "length beyond the data",
          blobAround (paramsDocument ("PARAMS", "", paramChild ("open", 60.0f) + allSix), 1000),
          [&] (QuillmereProcessor& p) { EXPECT_FLOAT_EQ (rawValue (p, ParamIds::open), 60.0f); expectStoredAdvanced (p); } },

        { "foreign root tag",
          blobAround (paramsDocument ("SETTINGS", "", paramChild ("mix", 80.0f) + allSix)),
          [&] (QuillmereProcessor& p)
          {
              EXPECT_FLOAT_EQ (rawValue (p, ParamIds::mix), 80.0f);
              expectStoredAdvanced (p);
              // Skipping the 8-byte header, fromUTF8 reads the text up to the closing zero; the
              // save keeps the foreign root tag it was restored from.
              const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (save (p).getData()) + 8));
              ASSERT_NE (xml, nullptr);
              EXPECT_EQ (xml->getTagName(), "SETTINGS");
          } },

        { "no size: the curve for the stored Opening",
          blobAround (paramsDocument ("PARAMS", "", paramChild ("open", 60.0f) + paramChild ("mix", 25.0f))),
          [] (QuillmereProcessor& p)
          {
              EXPECT_FLOAT_EQ (rawValue (p, ParamIds::mix), 25.0f);
              // Without size the six advanced values come from the curve for the stored Opening
              // 60, i.e. 0.6, compared in normalised form to within 1e-6.
              const auto curve = openingToAdvanced (0.6f);
              for (int i = 0; i < 6; ++i)
              {
                  auto* param = p.parameters.getParameter (advancedParamTable[(size_t) i].id);
                  EXPECT_NEAR (param->getValue(), param->convertTo0to1 (curve.getParameterValue (i)), 1.0e-6f) << i;
              }
          } },

        { "size present: stored values kept off the curve",
          blobAround (paramsDocument ("PARAMS", "", paramChild ("open", 60.0f) + allSix)),
          [&] (QuillmereProcessor& p) { expectStoredAdvanced (p); } },

        { "no Opening child: Opening keeps its current value, in step",
          blobAround (paramsDocument ("PARAMS", "", allSix)),
          [&] (QuillmereProcessor& p)
          {
              // The Opening set before the restore, 77, stays, while its pending change is dropped
              // because the stored advanced values win.
              EXPECT_EQ (rawValue (p, ParamIds::open), 77.0f);
              expectStoredAdvanced (p);
              const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (save (p).getData()) + 8));
              ASSERT_NE (xml, nullptr);
              // Opening is still saved even though the restored document lacked it.
              EXPECT_NE (xml->getChildByAttribute ("id", "open"), nullptr);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuillmereProcessor processor;
        setParameter (processor, ParamIds::open, 77.0f);    // pending until the restore

        restore (processor, c.blob);

        c.check (processor);
        EXPECT_EQ (writesOfOneTick (processor), 0) << "the restore must leave no pending Opening change";
    }
}

TEST (State, FlagsReadAsTheFrameworksBooleans)
{
    // startSafe is safeMode before the restore; advancedVisible always starts true, so a false
    // result shows the attribute was read.
    struct Case { const char* attributes; bool startSafe; bool advancedVisible; bool safeMode; };

    // Each true form reads true; a missing advancedVisible reads false, while a missing safeMode
    // keeps the prior value, as the last two rows show with the same attributes and opposite
    // starts.
    const Case cases[] = {
        { " advancedVisible=\"1\" safeMode=\"1\"",       false, true,  true  },
        { " advancedVisible=\"true\" safeMode=\"yes\"",  false, true,  true  },
        { " advancedVisible=\"2\" safeMode=\"TRUE\"",    false, true,  true  },
        { " advancedVisible=\"no\" safeMode=\"no\"",     true,  false, false },
        { " advancedVisible=\"0\" safeMode=\"0\"",       true,  false, false },
        { " safeMode=\"1\"",                             false, false, true  },  // no advancedVisible: off
        { " advancedVisible=\"1\"",                      true,  true,  true  },  // no safeMode: kept
        { " advancedVisible=\"1\"",                      false, true,  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        // A fresh temporary home per case, so the settings file check sees only this restore.
        TemporaryHome home;
        QuillmereProcessor processor;
        processor.advancedVisible = true;
        processor.safeMode = c.startSafe;

        restore (processor, blobAround (paramsDocument ("PARAMS", c.attributes, paramChild ("open", 35.0f))));

        EXPECT_EQ (processor.advancedVisible, c.advancedVisible);
        EXPECT_EQ (processor.safeMode, c.safeMode);
        EXPECT_FALSE (home.settingsFile().exists()) << "a restore never writes the settings file";
    }
}

namespace
{
// The saved state of a processor away from its defaults, with the "value" text of one
// parameter replaced.
juce::MemoryBlock stateWithValueText (const char* id, const juce::String& text)
{
    // The donor is away from defaults, so every other value and both flags differ from a fresh
    // processor's.
    QuillmereProcessor donor;
    moveAwayFromDefaults (donor);
    const auto blob = save (donor);

    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    // The text is stored verbatim, so non-numeric strings reach the restore exactly as given.
    xml->getChildByAttribute ("id", id)->setAttribute ("value", text);

    juce::MemoryBlock edited;
    // copyXmlToBinary writes the same header layout the restore reads.
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);
    return edited;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    // Returns at the first non-finite sample.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;

    return true;
}
}

TEST (State, AValueThatIsNotAFiniteNumberKeepsTheCurrentValue)
{
    // Spread is left out so it can show that the other values still come from the state.
    const char* const ids[] = { "open", "mix", "diffusion", "feedback", "modDepth" };
    // "1e999" and "1e9999999999" overflow to infinity; " inf" adds a leading space.
    const char* const texts[] = { "nan", "NaN", "-nan", " inf", "-inf", "Infinity", "1e999", "1e9999999999" };

    for (const auto* id : ids)
    {
        for (const auto* text : texts)
        {
            SCOPED_TRACE (juce::String (id) + " = \"" + text + "\"");
            const auto state = stateWithValueText (id, text);

            QuillmereProcessor processor;
            // Set to 3 and ticked so the current value is settled and, for Opening, no change is
            // pending.
            setParameter (processor, id, 3.0f);
            processor.timerCallback();
            const float current = rawValue (processor, id);

            restore (processor, state);

            // The others come from the state, this one stays; it is saved as a number again.
            EXPECT_EQ (rawValue (processor, id), current);
            EXPECT_FLOAT_EQ (rawValue (processor, "spread"), 44.0f);
            EXPECT_TRUE (processor.advancedVisible);

            // Saving and restoring again shows the kept value is written as a finite number that
            // reads back unchanged.
            const auto saved = save (processor);
            QuillmereProcessor again;
            restore (again, saved);
            EXPECT_EQ (save (again), saved);
            EXPECT_EQ (rawValue (again, id), current);

            // Four blocks of noise through the processor must stay finite after such a restore.
            processor.prepareToPlay (48000.0, 512);
            juce::MidiBuffer midi;
            bool finite = true;

            for (int block = 0; block < 4; ++block)
            {
                auto buffer = noise (512, block);
                processor.processBlock (buffer, midi);
                finite = finite && allFinite (buffer);
            }

            EXPECT_TRUE (finite);
        }
    }
}

TEST (State, OtherValueTextReadsAsItsLeadingNumberWithinTheRange)
{
    // The framework's reading of a number, unchanged: finite results are clamped to the range.
    struct Case { const char* text; float mix; };

    // "abc" reads as 0, "12.5xyz" as its leading 12.5, "-40" clamps to the bottom 0 and "1e39" to
    // the top 100.
    const Case cases[] = {
        { "abc",     0.0f   },
        { "12.5xyz", 12.5f  },
        { "-40",     0.0f   },
        { "1e39",    100.0f },   // finite as a double, infinite as a float: still clamps
        { "1e-4294967296", 0.0f },   // a huge negative exponent gives 0, never a wrapped-round one
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        QuillmereProcessor processor;
        restore (processor, stateWithValueText ("mix", c.text));
        // Exact equality, since clamped values land exactly on the range ends.
        EXPECT_EQ (rawValue (processor, "mix"), c.mix);
    }
}

namespace
{
// Every value a parameter announces, and its raw value at that moment, as a block would read it.
struct NonFiniteWatcher : juce::AudioProcessorParameter::Listener
{
    // Registers with every parameter and unregisters in the destructor, so the watcher must not
    // outlive the processor.
    explicit NonFiniteWatcher (QuillmereProcessor& p) : processor (p)
    {
        for (auto* param : processor.getParameters())
            param->addListener (this);
    }

    ~NonFiniteWatcher() override
    {
        for (auto* param : processor.getParameters())
            param->removeListener (this);
    }

    void parameterValueChanged (int index, float value) override
    {
        ++changes;
        // index is the position in getParameters(); a parameter without an ID reports a raw value
        // of 0.
        const auto* withId = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
        const auto raw = withId != nullptr ? rawValue (processor, withId->paramID.toRawUTF8()) : 0.0f;
        // Once set, the flag stays set for the rest of the restore.
        nonFiniteSeen = nonFiniteSeen || ! std::isfinite (value) || ! std::isfinite (raw);
    }

    void parameterGestureChanged (int, bool) override {}

    QuillmereProcessor& processor;
    int changes = 0;
    bool nonFiniteSeen = false;
};
}

TEST (State, NoCopyOfAParameterInAStatePassesANonFiniteValueOn)
{
    // The tree state applies each child carrying an ID in turn, so a first copy that is not a
    // number would reach the sound for a moment before the last one replaces it.
    for (const auto* id : { "mix", "feedback", "open" })
    {
        for (const auto* text : { "nan", "inf", "-inf" })
        {
            SCOPED_TRACE (juce::String (id) + " = \"" + text + "\", then 50");
            // The first copy is non-finite and the second is 50; size is included so advanced
            // values come from the document, not the Opening curve.
            const auto children = "<PARAM id=\"" + juce::String (id) + "\" value=\"" + text + "\"/>"
                                  + paramChild (id, 50.0f) + paramChild ("size", 12.0f);

            QuillmereProcessor processor;
            NonFiniteWatcher watcher (processor);
            restore (processor, blobAround (paramsDocument ("PARAMS", "", children)));

            // At least one change shows the watcher saw the restore, so the false flag below means
            // something.
            EXPECT_GT (watcher.changes, 0);
            EXPECT_FALSE (watcher.nonFiniteSeen);
            EXPECT_NEAR (rawValue (processor, id), 50.0f, 1.0e-4f);
            EXPECT_NEAR (rawValue (processor, "size"), 12.0f, 1.0e-4f);
        }
    }
}

TEST (State, SavesAndRestoresOnTwoThreadsAtOnceKeepEveryBlobWhole)
{
    QuillmereProcessor processor;

    QuillmereProcessor other;
    moveAwayFromDefaults (other);
    // Two distinct states: a fresh one and one away from defaults.
    const juce::MemoryBlock states[] = { save (processor), save (other) };

    std::atomic<bool> done { false };
    std::thread restorer ([&]
    {
        // The 300 restores alternate and end with i = 299; 299 % 2 = 1, so the last one is
        // states[1].
        for (int i = 0; i < 300; ++i)
            restore (processor, states[i % 2]);

        done = true;
    });

    int saves = 0;

    // Saving continues until the restorer is done and at least 300 saves have run, so saves
    // overlap the restores.
    while (! done || saves < 300)
    {
        const auto blob = save (processor);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        ++saves;

        if (xml == nullptr)
        {
            ADD_FAILURE() << "save " << saves << " does not parse";
            // Stops at the first unreadable blob instead of repeating the failure.
            break;
        }

        // Every save, even one taken during a restore, holds all eight children and both flags.
        EXPECT_EQ (xml->getNumChildElements(), 8);
        EXPECT_TRUE (xml->hasAttribute ("advancedVisible") && xml->hasAttribute ("safeMode"));
    }

    restorer.join();
    // Equal to states[1] because that was the last restore.
    EXPECT_EQ (save (processor), states[1]);
}
