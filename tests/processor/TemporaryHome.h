#pragma once

#include "common/TemporaryHomeFolder.h"

#include <juce_core/juce_core.h>

// A temporary home (see TemporaryHomeFolder) and the per-user settings file that a processor
// built while it lives reads and writes.
class TemporaryHome : private TemporaryHomeFolder
{
public:
    juce::File settingsFile() const { return folder.getChildFile ("Quillmere").getChildFile ("Quillmere.settings"); }

    void writeSettings (const juce::String& text) const
    {
        settingsFile().getParentDirectory().createDirectory();
        settingsFile().replaceWithText (text);
    }

    static juce::String settingsDocument (const juce::String& valueElements)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + valueElements + "\n</PROPERTIES>\n";
    }

    const juce::File folder { juce::String (path()) };
};
