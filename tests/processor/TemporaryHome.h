#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// Points HOME at a fresh folder for as long as it lives, so nothing a test does reaches the
// real per-user settings file. The framework resolves "~" from HOME at every use.
class TemporaryHome
{
public:
    TemporaryHome()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("quillmere-home", {}, false))
    {
        folder.createDirectory();

        if (const char* old = std::getenv ("HOME"))
            previous = old;

        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        if (previous.isNotEmpty())
            ::setenv ("HOME", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");

        folder.deleteRecursively();
    }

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

    const juce::File folder;

private:
    juce::String previous;
};
