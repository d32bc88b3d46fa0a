// State blobs that broke the framework's XML reader rather than the processor's own checks:
// each must come back at once and leave the instance's values as they were. A hang fails by CTest's
// timeout; a read past the blob shows under ASan or valgrind.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ProcessorTestHelpers.h"
#include "TemporaryHome.h"

namespace
{
juce::MemoryBlock fromHex (const char* hex)
{
    juce::MemoryBlock block;
    block.loadFromHexString (hex);
    return block;
}

// The blob layout with a true length field around a document's bytes.
juce::MemoryBlock blobAround (const std::string& bytes)
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) bytes.size());
        out.write (bytes.data(), bytes.size());
        out.writeByte (0);
    }
    return block;
}
}

TEST (HostileState, BlobsThatBrokeTheXmlReaderChangeNothing)
{
    // The first is well-formed once the reader gets through it: a document under a foreign
    // root tag with no parameter in it, which keeps every value (the root tag is echoed in
    // the next save). The others are not well-formed and are refused as a whole.
    struct Case { const char* name; juce::MemoryBlock blob; bool refused; };

    const Case cases[] = {
        { "processing instruction before text (hang)",  fromHex ("564332210d0000003c413e3c3f783f3e623c2f413e00"), false },
        { "character reference cut off at the end",     fromHex ("56433221060000003c413e262378"),                 true },
        { "invalid UTF-8 lead byte, length too long",   fromHex ("564332212f0000003c5041414d3e3c50ff29"),         true },
        { "attribute given twice",                      blobAround ("<PARAMS><PARAM id=\"mix\" value=\"10\" value=\"90\"/></PARAMS>"), true },
        { "attribute twice on the root",                blobAround ("<PARAMS safeMode=\"0\" safeMode=\"1\"><PARAM id=\"mix\" value=\"10\"/></PARAMS>"), true },
        // Bytes the reader lets through and writes back otherwise: an overlong name lost a
        // character on every save.
        { "overlong form in an element name",           blobAround ("<PARAMS><PARAM id=\"mix\" value=\"10\"/><P\xc1\xad" "AM/></PARAMS>"), true },
        { "surrogate in an attribute value",            blobAround ("<PARAMS><PARAM id=\"mix\" value=\"10\" x=\"\xed\xa0\x80\"/></PARAMS>"), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryHome home;
        QuillmereProcessor processor;
        setParameter (processor, "mix", 20.0f);
        processor.safeMode = true;
        const auto before = save (processor);

        std::vector<float> valuesBefore;
        for (auto* param : processor.getParameters())
            valuesBefore.push_back (param->getValue());

        restore (processor, c.blob);

        std::vector<float> valuesAfter;
        for (auto* param : processor.getParameters())
            valuesAfter.push_back (param->getValue());

        EXPECT_EQ (valuesAfter, valuesBefore);
        EXPECT_TRUE (processor.safeMode);
        EXPECT_FALSE (processor.advancedVisible);

        if (c.refused)
        {
            EXPECT_EQ (save (processor), before);
        }
    }
}

TEST (HostileState, ProcessingInstructionsAndReferencesInAValidDocumentStillRead)
{
    // What the mended reader must keep accepting: the same constructs, well-formed.
    struct Case { const char* name; juce::String document; float mix; };

    const Case cases[] = {
        { "processing instruction before text",  "<PARAMS><?x?>b<PARAM id=\"mix\" value=\"10\"/></PARAMS>",                   10.0f },
        { "processing instruction before child", "<PARAMS><?x y?><PARAM id=\"mix\" value=\"30\"/></PARAMS>",                  30.0f },
        { "hexadecimal character reference",     "<PARAMS>&#x41;<PARAM id=\"mix\" value=\"40\"/></PARAMS>",                    40.0f },
        { "multi-byte UTF-8 text",               juce::String::fromUTF8 ("<PARAMS>\xc3\xa9\xe2\x82\xac<PARAM id=\"mix\" value=\"60\"/></PARAMS>"), 60.0f },
        { "same attribute on two elements",      "<PARAMS><PARAM id=\"open\" value=\"20\"/><PARAM id=\"mix\" value=\"70\"/></PARAMS>", 70.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryHome home;
        QuillmereProcessor processor;

        restore (processor, blobAround (c.document.toStdString()));

        EXPECT_FLOAT_EQ (rawValue (processor, "mix"), c.mix);
    }
}

// A hundred thousand attributes on one element (a damaged 1.3 MB state) cost minutes while
// each was looked up among those read before, by the reader's check for a repeated name and by
// the framework's tree; with one repeated or all different, they change nothing, at once.
TEST (HostileState, AnElementWithAHundredThousandAttributesChangesNothingAndCostsNoWait)
{
    // About 0.1 s, and 15 to 20 s under the address checker, whose bookkeeping slows the
    // framework's pool of attribute names; minutes, when each name was looked up in turn.
   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    constexpr double generousSeconds = 90.0;
   #else
    constexpr double generousSeconds = 5.0;
   #endif

    for (const char* last : { " a0=\"2\"", "" })
    {
        SCOPED_TRACE (*last != 0 ? "the first one repeated" : "all different");
        std::string text ("<PARAMS");

        for (int i = 0; i < 100000; ++i)
            text += " a" + std::to_string (i) + "=\"1\"";

        text += last;
        text += "><PARAM id=\"mix\" value=\"90\"/></PARAMS>";

        TemporaryHome home;
        QuillmereProcessor processor;
        setParameter (processor, "mix", 20.0f);
        const auto before = save (processor);

        const auto start = std::chrono::steady_clock::now();
        restore (processor, blobAround (text));
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;

        EXPECT_LT (seconds.count(), generousSeconds);
        EXPECT_EQ (save (processor), before);
    }
}
