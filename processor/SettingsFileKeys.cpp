#include "processor/SettingsFileKeys.h"

namespace
{
const auto compactMagic = (int) juce::ByteOrder::makeInt ('P', 'R', 'O', 'P');
const auto compressedMagic = (int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P');

// The file's bytes for the XML reader. A document may name other files to read (an external
// type definition or entity); those could be pipes or devices as much as the settings path
// could, so none of them is ever opened.
class SettingsBytesSource : public juce::InputSource
{
public:
    explicit SettingsBytesSource (const juce::MemoryBlock& b) : bytes (b) {}

    juce::InputStream* createInputStream() override { return new juce::MemoryInputStream (bytes, false); }
    juce::InputStream* createInputStreamFor (const juce::String&) override { return nullptr; }
    juce::int64 hashCode() const override { return 0; }

private:
    const juce::MemoryBlock& bytes;
};
}

SettingsFileKeys::SettingsFileKeys (const juce::MemoryBlock& fileBytes)
{
    if (! loadCompactForm (fileBytes))
        loadXmlForm (fileBytes);
}

void SettingsFileKeys::set (const juce::String& key, const juce::String& value)
{
    const auto [position, isNew] = positions.emplace (key, entries.size());

    if (isNew)
        entries.emplace_back (key, value);
    else
        entries[position->second].second = value;
}

const juce::String* SettingsFileKeys::find (const juce::String& key) const
{
    const auto position = positions.find (key);
    return position != positions.end() ? &entries[position->second].second : nullptr;
}

bool SettingsFileKeys::loadCompactForm (const juce::MemoryBlock& fileBytes)
{
    juce::MemoryInputStream file (fileBytes, false);
    const auto magic = file.readInt();

    if (magic == compactMagic)
    {
        loadCompactValues (file);
        return true;
    }

    if (magic != compressedMagic)
        return false;

    // A few kilobytes can expand to megabytes: what expands beyond the bound is not read at all,
    // like a file over it.
    juce::GZIPDecompressorInputStream unzipped (new juce::MemoryInputStream (fileBytes.begin() + 4, fileBytes.getSize() - 4, false), true);
    juce::MemoryOutputStream expanded;

    if (expanded.writeFromInputStream (unzipped, (juce::int64) maxSettingsFileBytes + 1) <= (juce::int64) maxSettingsFileBytes)
    {
        juce::MemoryInputStream values (expanded.getData(), expanded.getDataSize(), false);
        loadCompactValues (values);
    }

    return true;
}

void SettingsFileKeys::loadCompactValues (juce::InputStream& in)
{
    for (auto count = in.readInt(); --count >= 0 && ! in.isExhausted();)
    {
        const auto key = in.readString();
        const auto value = in.readString();

        if (key.isNotEmpty())
            set (key, value);
    }
}

void SettingsFileKeys::loadXmlForm (const juce::MemoryBlock& fileBytes)
{
    juce::XmlDocument document (juce::String {});
    document.setInputSource (new SettingsBytesSource (fileBytes));

    if (const auto xml = document.getDocumentElementIfTagMatches ("PROPERTIES"))
    {
        for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        {
            const auto name = e->getStringAttribute ("name");

            if (name.isNotEmpty())
                set (name, e->getFirstChildElement() != nullptr
                               ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                               : e->getStringAttribute ("val"));
        }
    }
}
