#include <gtest/gtest.h>

#include "ProcessorTestHelpers.h"
#include "TemporaryHome.h"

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

TEST (SettingsFile, AFailedWriteStillSwitchesTheInstance)
{
    // A folder where the file should be: the location can't be written.
    TemporaryHome home;
    home.settingsFile().createDirectory();

    QuillmereProcessor processor;
    processor.setSafeMode (true);

    EXPECT_TRUE (processor.safeMode);
    EXPECT_TRUE (home.settingsFile().isDirectory());

    QuillmereProcessor later;
    EXPECT_FALSE (later.safeMode);
}

TEST (SettingsFile, ReadOnlyFileIsReplacedByTheFrameworksSaveOnThisPlatform)
{
    // The framework saves through a temporary file renamed over the old one, so on Linux a
    // read-only file in a writable folder does not stop the write; the flag switches either way.
    TemporaryHome home;
    home.writeSettings (TemporaryHome::settingsDocument ("<VALUE name=\"safeMode\" val=\"0\"/>"));
    home.settingsFile().setReadOnly (true);

    QuillmereProcessor processor;
    processor.setSafeMode (true);

    EXPECT_TRUE (processor.safeMode);
    EXPECT_EQ (storedSafeMode (home), "1");
}
