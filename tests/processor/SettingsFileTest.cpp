#include <gtest/gtest.h>

#include "ProcessorTestHelpers.h"
#include "TemporaryHome.h"

#include <filesystem>
#include <functional>

namespace
{
juce::String storedSafeMode (const TemporaryHome& home)
{
    const auto xml = juce::parseXML (home.settingsFile());

    if (xml == nullptr)
        return "<unreadable>";

    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        if (e->getStringAttribute ("name") == "safeMode")
            return e->getStringAttribute ("val");

    return "<missing>";
}
}

TEST (SettingsFile, OptionsAndLocation)
{
    TemporaryHome home;
    const auto options = getSettingsOptions();
    const juce::PropertiesFile::Options defaults;

    EXPECT_EQ (options.applicationName, "Quillmere");
    EXPECT_EQ (options.filenameSuffix, ".settings");
    EXPECT_EQ (options.folderName, "Quillmere");
    EXPECT_EQ (options.osxLibrarySubFolder, "Application Support");
    EXPECT_EQ (options.commonToAllUsers, defaults.commonToAllUsers);
    EXPECT_EQ (options.ignoreCaseOfKeyNames, defaults.ignoreCaseOfKeyNames);
    EXPECT_EQ (options.doNotSave, defaults.doNotSave);
    EXPECT_EQ (options.millisecondsBeforeSaving, defaults.millisecondsBeforeSaving);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (options.processLock, nullptr);

    // The framework's rule on Linux: a folder named after the product in the home folder.
    EXPECT_EQ (options.getDefaultFile(), home.settingsFile());
}

TEST (SettingsFile, StoredValueReadAtConstruction)
{
    struct Case { const char* name; juce::String content; bool safeMode; };

    const Case cases[] = {
        { "no file",            {},                                                                                  false },
        { "\"1\"",              TemporaryHome::settingsDocument ("<VALUE name=\"safeMode\" val=\"1\"/>"),            true  },
        { "\"0\"",              TemporaryHome::settingsDocument ("<VALUE name=\"safeMode\" val=\"0\"/>"),            false },
        { "\"true\"",           TemporaryHome::settingsDocument ("<VALUE name=\"safeMode\" val=\"true\"/>"),         false },
        { "\" 7\"",             TemporaryHome::settingsDocument ("<VALUE name=\"safeMode\" val=\" 7\"/>"),           true  },
        { "key in other case",  TemporaryHome::settingsDocument ("<VALUE name=\"SafeMode\" val=\"1\"/>"),            false },
        { "unreadable file",    "\x01\x02 not a settings file",                                                      false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryHome home;

        if (c.content.isNotEmpty())
            home.writeSettings (c.content);

        const auto before = home.settingsFile().loadFileAsString();
        QuillmereProcessor processor;

        EXPECT_EQ (processor.safeMode, c.safeMode);
        EXPECT_EQ (home.settingsFile().loadFileAsString(), before) << "reading writes nothing";
    }
}

TEST (SettingsFile, ClicksAreWrittenAtOnceAndReachOnlyLaterInstances)
{
    TemporaryHome home;
    QuillmereProcessor first;
    EXPECT_FALSE (first.safeMode);

    first.setSafeMode (true);
    EXPECT_TRUE (first.safeMode);
    EXPECT_EQ (storedSafeMode (home), "1");

    QuillmereProcessor second;
    EXPECT_TRUE (second.safeMode);

    second.setSafeMode (false);
    EXPECT_EQ (storedSafeMode (home), "0");
    EXPECT_TRUE (first.safeMode) << "an open instance keeps its own switch";

    QuillmereProcessor third;
    EXPECT_FALSE (third.safeMode);

    // Setting the value the file already holds leaves the file untouched.
    const auto modified = home.settingsFile().getLastModificationTime();
    home.settingsFile().setLastModificationTime (modified - juce::RelativeTime::hours (1));
    const auto backdated = home.settingsFile().getLastModificationTime();
    first.setSafeMode (false);
    EXPECT_EQ (home.settingsFile().getLastModificationTime(), backdated);
}

TEST (SettingsFile, OtherKeysSurviveAClickAndAnUnreadableFileIsReplaced)
{
    {
        TemporaryHome home;
        home.writeSettings (TemporaryHome::settingsDocument ("<VALUE name=\"colour\" val=\"teal\"/><VALUE name=\"safeMode\" val=\"0\"/>"));

        QuillmereProcessor processor;
        processor.setSafeMode (true);

        juce::PropertiesFile file (getSettingsOptions());
        EXPECT_EQ (file.getValue ("colour"), "teal");
        EXPECT_EQ (file.getValue ("safeMode"), "1");
    }
    {
        TemporaryHome home;
        home.writeSettings ("\x01\x02 not a settings file");

        QuillmereProcessor processor;
        processor.setSafeMode (true);

        const auto xml = juce::parseXML (home.settingsFile());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "PROPERTIES");
        EXPECT_EQ (xml->getNumChildElements(), 1);
        EXPECT_EQ (storedSafeMode (home), "1");
    }
}

TEST (SettingsFile, AFailedWriteStillSwitchesTheInstanceAndTheFileKeepsItsValue)
{
    struct Case { const char* name; std::function<void (const TemporaryHome&)> prepare; juce::String stored; };

    const Case cases[] = {
        // A folder where the file should be: the location can't be written.
        { "folder in its place", [] (const TemporaryHome& home) { home.settingsFile().createDirectory(); }, "<unreadable>" },

        // Saving goes through a temporary file renamed over the old one, which the folder's
        // permissions alone would allow: the file's own protection has to hold it back.
        { "read-only file",
          [] (const TemporaryHome& home)
          {
              home.writeSettings (TemporaryHome::settingsDocument ("<VALUE name=\"safeMode\" val=\"0\"/>"));
              home.settingsFile().setReadOnly (true);
          },
          "0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryHome home;
        c.prepare (home);
        const auto before = home.settingsFile().isDirectory() ? juce::String() : home.settingsFile().loadFileAsString();

        {
            QuillmereProcessor processor;
            processor.setSafeMode (true);
            EXPECT_TRUE (processor.safeMode);
        }

        EXPECT_EQ (storedSafeMode (home), c.stored);

        if (! home.settingsFile().isDirectory())
        {
            EXPECT_EQ (home.settingsFile().loadFileAsString(), before);
            const auto permissions = std::filesystem::status (home.settingsFile().getFullPathName().toStdString()).permissions();
            EXPECT_EQ (permissions & std::filesystem::perms::owner_write, std::filesystem::perms::none) << "still write-protected";
        }

        QuillmereProcessor later;
        EXPECT_FALSE (later.safeMode);
    }
}

TEST (SettingsFile, AFileMadeWritableAgainTakesTheNextClick)
{
    TemporaryHome home;
    home.writeSettings (TemporaryHome::settingsDocument ("<VALUE name=\"safeMode\" val=\"0\"/>"));
    home.settingsFile().setReadOnly (true);

    QuillmereProcessor processor;
    processor.setSafeMode (true);
    EXPECT_EQ (storedSafeMode (home), "0");

    home.settingsFile().setReadOnly (false);
    processor.setSafeMode (true);
    EXPECT_EQ (storedSafeMode (home), "1");
}

TEST (SettingsFile, HostileFilesReadAsOffAndAClickWritesAFreshFile)
{
    // Files that hung or overran the framework's XML reader, in the constructor's read or in
    // the re-read before a write (the binary file holds a value that looks like XML).
    auto bytes = [] (const char* hex) { juce::MemoryBlock b; b.loadFromHexString (hex); return b; };
    auto text = [] (const char* t) { return juce::MemoryBlock (t, std::strlen (t)); };

    struct Case { const char* name; juce::MemoryBlock content; };

    const Case cases[] = {
        { "processing instruction before text",  text ("<PROPERTIES><?x?>b</PROPERTIES>") },
        { "invalid UTF-8 lead byte at the end",  bytes ("3c50524f504552544945533ef3") },
        { "binary file with a broken XML value", bytes ("50524f502f3cff003e003c413eff") },
        { "safeMode given twice",                text ("<PROPERTIES><VALUE name=\"safeMode\" val=\"1\" val=\"1\"/></PROPERTIES>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryHome home;
        home.settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (home.settingsFile().replaceWithData (c.content.getData(), c.content.getSize()));

        QuillmereProcessor processor;
        EXPECT_FALSE (processor.safeMode);

        processor.setSafeMode (true);
        EXPECT_EQ (storedSafeMode (home), "1");

        QuillmereProcessor later;
        EXPECT_TRUE (later.safeMode);
    }
}
