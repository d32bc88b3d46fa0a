#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// Points HOME at a fresh folder for as long as it lives, so nothing a test does reaches the
// real per-user settings file. The framework resolves "~" from HOME at every use.
class TemporaryHome
{
public:
    TemporaryHome()
        : folder (makeUniqueFolder())
    {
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
    // CTest runs test processes side by side: mkdtemp picks and creates the folder in one
    // step, so no two processes can end up sharing (and deleting) one home.
    static juce::File makeUniqueFolder()
    {
        char path[] = "/tmp/quillmere-home-XXXXXX";
        return juce::File (::mkdtemp (path) != nullptr ? juce::String (path) : juce::String());
    }

    juce::String previous;
};
