#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <utility>
#include <vector>

// The keys of a settings file as the framework's settings object loads them: each key where it
// first appears, with the value it last has; keys compared with their case.
class SettingsFileKeys
{
public:
    // Loads the file's bytes by the framework's rules: either of its two compact forms, known by
    // their first four bytes, or else its XML properties document. Bytes in neither form hold
    // no keys.
    explicit SettingsFileKeys (const juce::MemoryBlock& fileBytes);
    SettingsFileKeys() = default;

    void set (const juce::String& key, const juce::String& value);
    const juce::String* find (const juce::String& key) const;

    const std::vector<std::pair<juce::String, juce::String>>& inOrder() const noexcept { return entries; }

private:
    bool loadCompactForm (const juce::MemoryBlock&);
    void loadCompactValues (juce::InputStream&);
    void loadXmlForm (const juce::MemoryBlock&);

    std::vector<std::pair<juce::String, juce::String>> entries;

    // A tree rather than a hash table: the keys come from a file anyone may have written, and a
    // lookup must not cost a pass over all the keys however they were chosen.
    std::map<juce::String, size_t> positions;
};

// The most a settings file may hold to be read at all: far more than the one key this
// plug-in writes, and little enough that loading any file costs next to nothing.
constexpr size_t maxSettingsFileBytes = 16 * 1024;
