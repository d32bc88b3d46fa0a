// Constructing a processor reads the per-user settings file on the host's thread. A file
// within the size bound, laid out to cost the most (as many keys, or attributes, as fit), sets
// what a construction can cost at worst; the file the plug-in writes itself is the baseline.
#include "common/TemporaryHomeFolder.h"
#include "processor/QuillmereProcessor.h"
#include "processor/SettingsFileKeys.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace
{
    // Distinct three-letter keys, in the order they are written.
    juce::String key (int i)
    {
        // Base-26 digits with the least significant first, so i = 0 gives "aaa" and i = 27 gives
        // "bba"; keys stay distinct only while i is below 26^3 = 17576.
        return juce::String::charToString ((juce::juce_wchar) ('a' + i % 26))
             + juce::String::charToString ((juce::juce_wchar) ('a' + i / 26 % 26))
             + juce::String::charToString ((juce::juce_wchar) ('a' + i / 676 % 26));
    }

    // As many entries as fit within the bound, each from one call of the writer.
    juce::MemoryBlock fillBound (const juce::MemoryBlock& head, const std::function<void (juce::MemoryOutputStream&, int)>& entry,
                                 const juce::MemoryBlock& tail)
    {
        juce::MemoryOutputStream out;
        out << head;

        for (int i = 0;; ++i)
        {
            // Each entry is written to its own stream first, so its size is known before it is
            // kept. The first entry that would push head, entries and tail past
            // maxSettingsFileBytes ends the loop and is dropped.
            juce::MemoryOutputStream next;
            entry (next, i);

            // The tail is counted here, before it is written, so appending it at the end cannot
            // take the file over the bound, as long as head and tail alone fit.
            if (out.getDataSize() + next.getDataSize() + tail.getSize() > maxSettingsFileBytes)
                break;

            out << next.getMemoryBlock();
        }

        out << tail;
        return out.getMemoryBlock();
    }

    // The bytes of t, without its terminating null.
    juce::MemoryBlock text (const char* t) { return { t, std::strlen (t) }; }

    juce::MemoryBlock compactKeys()
    {
        juce::MemoryOutputStream head;
        head.writeInt ((int) juce::ByteOrder::makeInt ('P', 'R', 'O', 'P'));
        head.writeInt (1 << 30);
        // Each entry is a key with an empty value, so the bytes go to as many keys as fit; this
        // layout has no tail.
        return fillBound (head.getMemoryBlock(), [] (auto& out, int i) { out.writeString (key (i)); out.writeString ({}); }, {});
    }

    juce::MemoryBlock compressedKeys()
    {
        const auto plain = compactKeys();
        juce::MemoryOutputStream out;
        out.writeInt ((int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P'));
        {
            // The braces end the compressor before getMemoryBlock, so it has flushed all its
            // output into out by then. The first 4 bytes of plain, its magic, are left out in
            // favour of the one written above.
            juce::GZIPCompressorOutputStream zipped (out, 9);
            zipped.write (plain.begin() + 4, plain.getSize() - 4);
        }
        return out.getMemoryBlock();
    }

    juce::MemoryBlock xmlKeys()
    {
        // Many elements, each carrying one key.
        return fillBound (text ("<PROPERTIES>"), [] (auto& out, int i) { out << "<VALUE name=\"" << key (i) << "\"/>"; }, text ("</PROPERTIES>"));
    }

    juce::MemoryBlock xmlAttributes()
    {
        // A single element carrying every key as an attribute.
        return fillBound (text ("<PROPERTIES><VALUE"), [] (auto& out, int i) { out << " " << key (i) << "=\"\""; }, text ("/></PROPERTIES>"));
    }

    juce::MemoryBlock ownFile()
    {
        return text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"safeMode\" val=\"1\"/>\n</PROPERTIES>\n");
    }

    void constructWithSettingsFile (benchmark::State& state, juce::MemoryBlock (*content)())
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        const TemporaryHomeFolder home;

        // The file is written once, inside the temporary home, before timing starts; every
        // iteration then builds a fresh processor that reads the same bytes.
        const auto file = getSettingsOptions().getDefaultFile();
        file.getParentDirectory().createDirectory();
        const auto bytes = content();
        file.replaceWithData (bytes.getData(), bytes.getSize());

        for (auto _ : state)
        {
            QuillmereProcessor processor;
            // Keeps a value the constructor set alive, so the construction is not optimised away.
            benchmark::DoNotOptimize (processor.safeMode);
        }

        state.counters["fileBytes"] = (double) bytes.getSize();
    }
}

BENCHMARK_CAPTURE (constructWithSettingsFile, ownFile, ownFile)->Name ("QuillmereProcessor/construct/ownSettingsFile")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (constructWithSettingsFile, compactKeys, compactKeys)->Name ("QuillmereProcessor/construct/compactKeysAtBound")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (constructWithSettingsFile, compressedKeys, compressedKeys)->Name ("QuillmereProcessor/construct/compressedKeysAtBound")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (constructWithSettingsFile, xmlKeys, xmlKeys)->Name ("QuillmereProcessor/construct/xmlKeysAtBound")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (constructWithSettingsFile, xmlAttributes, xmlAttributes)->Name ("QuillmereProcessor/construct/xmlAttributesAtBound")->Unit (benchmark::kMillisecond);
