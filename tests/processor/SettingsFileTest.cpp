/*
 * Tests how the processor keeps its safe-mode switch in a per-user settings file. It covers the
 * options that place the file, reading the stored value when a processor is built, and writing it
 * when setSafeMode is called. It also checks how both behave with odd, hostile, read-only, linked
 * or concurrently written files. Each test runs inside a TemporaryHome, so the default location
 * points into a scratch folder, and storedSafeModeIn reads the raw XML to see what was written.
 * The POSIX-only tests use finishesUnaided with releaseReadersOf to detect a blocking read, and
 * fork to race writers against a reader.
 */
#include <gtest/gtest.h>

#include "ProcessorTestHelpers.h"
#include "TemporaryHome.h"

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#if ! _WIN32
 #include "common/StuckReaders.h"

 #include <sys/stat.h>
 #include <sys/wait.h>
#endif

namespace
{
// Returns the val attribute of the first VALUE element named safeMode. When the document does not
// parse or has no such key, it returns a marker string instead, so a test can tell these apart
// from a stored "0" or "1".
juce::String storedSafeModeIn (const juce::String& document)
{
    const auto xml = juce::parseXML (document);

    if (xml == nullptr)
        return "<unreadable>";

    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        if (e->getStringAttribute ("name") == "safeMode")
            return e->getStringAttribute ("val");

    return "<missing>";
}

// home.settingsFile is the path that getSettingsOptions resolves to inside the temporary home, as
// OptionsAndLocation checks.
juce::String storedSafeMode (const TemporaryHome& home)
{
    return storedSafeModeIn (home.settingsFile().loadFileAsString());
}}

TEST (SettingsFile, OptionsAndLocation)
{
    TemporaryHome home;
    // Fields that getSettingsOptions should leave alone are compared against a default-constructed
    // Options, so only the listed ones differ from the framework's defaults.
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
    // A null processLock means saving takes no inter-process lock.
    EXPECT_EQ (options.processLock, nullptr);

    // The framework's rule on Linux: a folder named after the product in the home folder.
    EXPECT_EQ (options.getDefaultFile(), home.settingsFile());
}

TEST (SettingsFile, StoredValueReadAtConstruction)
{
    struct Case { const char* name; juce::String content; bool safeMode; };

    // The stored text is read as a number rather than a word: "1" and " 7" turn the switch on,
    // while "0" and "true" leave it off. The key match is case-sensitive, and an unreadable file
    // reads as off.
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

        // An empty content means no file is written at all.
        if (c.content.isNotEmpty())
            home.writeSettings (c.content);

        // The text is captured before construction so the last check can show that the constructor
        // only reads.
        const auto before = home.settingsFile().loadFileAsString();
        QuillmereProcessor processor;

        EXPECT_EQ (processor.safeMode, c.safeMode);
        EXPECT_EQ (home.settingsFile().loadFileAsString(), before) << "reading writes nothing";
    }
}

TEST (SettingsFile, ClicksAreWrittenAtOnceAndReachOnlyLaterInstances)
{
    TemporaryHome home;
    // Each instance reads the file once when it is built, so first, second and third each see the
    // value stored at their construction.
    QuillmereProcessor first;
    EXPECT_FALSE (first.safeMode);

    // setSafeMode switches the instance at once and has written "1" to the file before it returns.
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
    // Backdating by an hour lets an untouched file be told apart from a rewrite within the same
    // second.
    home.settingsFile().setLastModificationTime (modified - juce::RelativeTime::hours (1));
    const auto backdated = home.settingsFile().getLastModificationTime();
    // first still holds true, but the file already holds "0" from second's click. The file is
    // expected to stay untouched, which shows the comparison is made against the file, not against
    // the instance.
    first.setSafeMode (false);
    EXPECT_EQ (home.settingsFile().getLastModificationTime(), backdated);
}

TEST (SettingsFile, OtherKeysSurviveAClickAndAnUnreadableFileIsReplaced)
{
    {
        TemporaryHome home;
        // A second key sits beside safeMode to check that a click merges into the file rather than
        // replacing it.
        home.writeSettings (TemporaryHome::settingsDocument ("<VALUE name=\"colour\" val=\"teal\"/><VALUE name=\"safeMode\" val=\"0\"/>"));

        QuillmereProcessor processor;
        processor.setSafeMode (true);

        // Read back through the framework's own settings object, which must find both keys.
        juce::PropertiesFile file (getSettingsOptions());
        EXPECT_EQ (file.getValue ("colour"), "teal");
        EXPECT_EQ (file.getValue ("safeMode"), "1");
    }
    {
        TemporaryHome home;
        home.writeSettings ("\x01\x02 not a settings file");

        QuillmereProcessor processor;
        processor.setSafeMode (true);

        // The unreadable content is gone, replaced by a PROPERTIES document holding only the
        // safeMode entry.
        const auto xml = juce::parseXML (home.settingsFile());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "PROPERTIES");
        EXPECT_EQ (xml->getNumChildElements(), 1);
        EXPECT_EQ (storedSafeMode (home), "1");
    }
}

TEST (SettingsFile, AFailedWriteStillSwitchesTheInstanceAndTheFileKeepsItsValue)
{
    // prepare makes the location unwritable. stored is what storedSafeModeIn should find
    // afterwards: the unreadable marker when a folder stands where the file should be.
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
        // A folder has no text to capture, so its before value stays empty.
        const auto before = home.settingsFile().isDirectory() ? juce::String() : home.settingsFile().loadFileAsString();

        {
            // The processor is destroyed at the end of this block, so anything it writes on
            // destruction has happened before the checks.
            QuillmereProcessor processor;
            processor.setSafeMode (true);
            EXPECT_TRUE (processor.safeMode);
        }

        EXPECT_EQ (storedSafeMode (home), c.stored);

        if (! home.settingsFile().isDirectory())
        {
            EXPECT_EQ (home.settingsFile().loadFileAsString(), before);
            const auto permissions = std::filesystem::status (home.settingsFile().getFullPathName().toStdString()).permissions();
            // The failed write must also leave the file's read-only permission in place.
            EXPECT_EQ (permissions & std::filesystem::perms::owner_write, std::filesystem::perms::none) << "still write-protected";
        }

        // A later instance reads off, because the stored value is still "0" or unreadable.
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
    // The instance already holds true, yet this click reaches the file: the failed write left no
    // record of success, and the comparison is with the file's "0".
    processor.setSafeMode (true);
    EXPECT_EQ (storedSafeMode (home), "1");
}

TEST (SettingsFile, HostileFilesReadAsOffAndAClickWritesAFreshFile)
{
    // Files that hung or overran the framework's XML reader, in the constructor's read or in
    // the re-read before a write (the binary file holds a value that looks like XML).
    auto bytes = [] (const char* hex) { juce::MemoryBlock b; b.loadFromHexString (hex); return b; };
    // Byte cases come from hex strings and text cases from plain strings without their terminator,
    // so both can go into the file exactly as given.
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
        // Each file must read as off without hanging. A click must then replace it with one that a
        // later instance reads as on.
        EXPECT_FALSE (processor.safeMode);

        processor.setSafeMode (true);
        EXPECT_EQ (storedSafeMode (home), "1");

        QuillmereProcessor later;
        EXPECT_TRUE (later.safeMode);
    }
}

TEST (SettingsFile, TheFrameworksCompactFormsAreReadToo)
{
    for (auto format : { juce::PropertiesFile::storeAsBinary, juce::PropertiesFile::storeAsCompressedBinary })
    {
        // The format is cast to int only to label the trace.
        SCOPED_TRACE ((int) format);
        TemporaryHome home;

        {
            // The framework's own settings object writes both keys in a compact format. It is
            // scoped so it saves on destruction before the processor reads the file.
            auto options = getSettingsOptions();
            options.storageFormat = format;
            juce::PropertiesFile file (options);
            file.setValue ("colour", "teal");
            file.setValue ("safeMode", true);
        }

        QuillmereProcessor processor;
        EXPECT_TRUE (processor.safeMode);

        // A click rewrites the file as an XML document that keeps the other key.
        processor.setSafeMode (false);
        EXPECT_EQ (storedSafeMode (home), "0");
        // Opened with the default XML options, so this also shows the rewritten file is XML the
        // framework reads.
        juce::PropertiesFile file (getSettingsOptions());
        EXPECT_EQ (file.getValue ("colour"), "teal");
    }
}

TEST (SettingsFile, AClickWritesTheFrameworksOwnDocument)
{
    TemporaryHome home;
    // The other keys cover escaped characters, a nested element as a value, and non-ASCII names
    // and values, each of which must survive the rewrite.
    const auto others = "<VALUE name=\"colour\" val=\"teal &amp; &quot;grey&quot;\"/>"
                        "<VALUE name=\"window\"><BOUNDS x=\"1\" y=\"2\"/></VALUE>"
                        "<VALUE name=\"safeMode\" val=\"0\"/>"
                        "<VALUE name=\"\u00e9t\u00e9\" val=\"\u00e0 l'ombre\"/>";
    home.writeSettings (TemporaryHome::settingsDocument (juce::CharPointer_UTF8 (others)));

    // What the framework's own settings object writes for the same keys, next to it.
    const auto expected = home.settingsFile().getSiblingFile ("expected.settings");
    // A copy beside the settings file gets the same click through the framework's PropertiesFile,
    // which gives the byte-for-byte reference.
    home.settingsFile().copyFileTo (expected);
    {
        // Scoped so the framework has saved the expected file before the comparison.
        juce::PropertiesFile file (expected, getSettingsOptions());
        file.setValue ("safeMode", true);
    }

    QuillmereProcessor processor;
    processor.setSafeMode (true);

    juce::MemoryBlock written, framework;
    ASSERT_TRUE (home.settingsFile().loadFileAsData (written));
    ASSERT_TRUE (expected.loadFileAsData (framework));
    EXPECT_EQ (written, framework);
    // Two entries are expected: the settings file and the expected copy.
    EXPECT_EQ (home.settingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2)
        << "no temporary file is left behind";
}

#if ! _WIN32
namespace
{
std::string pathOf (const juce::File& file) { return file.getFullPathName().toStdString(); }

// Builds count VALUE lines with distinct keys, followed by safeMode set to "1", so the switch
// would read on if the whole file were loaded.
juce::String manyKeys (int count)
{
    juce::MemoryOutputStream values;

    for (int i = 0; i < count; ++i)
        values << "<VALUE name=\"key" << i << "\" val=\"0\"/>\n";

    return values.toString() + "<VALUE name=\"safeMode\" val=\"1\"/>";
}

// The compact form whose compressed body expands to far more than a settings file holds.
juce::MemoryBlock compressedWithALargeValue()
{
    // The layout is a four-character header followed by a gzip stream holding the pair count and
    // then key and value strings.
    juce::MemoryOutputStream file;
    file.writeInt ((int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P'));
    {
        juce::GZIPCompressorOutputStream zipped (file, 9);
        zipped.writeInt (2);
        zipped.writeString ("safeMode");
        zipped.writeString ("1");
        zipped.writeString ("notes");
        // The value is 1 << 20 = 1,048,576 copies of one character. That compresses to a few
        // kilobytes, which the under-8 KiB check in the case below relies on.
        zipped.writeString (juce::String::repeatedString ("x", 1 << 20));
    }
    return file.getMemoryBlock();
}
}

TEST (SettingsFile, WhatIsNotASmallRegularFileReadsAsOffWithoutWaiting)
{
    struct Case { const char* name; std::function<void (const TemporaryHome&)> prepare; };

    const Case cases[] = {
        { "pipe",   [] (const TemporaryHome& home) { ASSERT_EQ (mkfifo (pathOf (home.settingsFile()).c_str(), 0600), 0); } },
        { "folder", [] (const TemporaryHome& home) { home.settingsFile().createDirectory(); } },
        { "file over the size bound",
          [] (const TemporaryHome& home)
          {
              // About 100 KiB of padding pushes the file past the size bound, even though safeMode
              // inside it is "1".
              home.writeSettings (TemporaryHome::settingsDocument ("<VALUE name=\"safeMode\" val=\"1\"/><VALUE name=\"notes\" val=\""
                                                                   + juce::String::repeatedString ("x", 100 * 1024) + "\"/>"));
          } },
        // Loading costs time in the square of the number of keys.
        { "100,000 keys", [] (const TemporaryHome& home) { home.writeSettings (TemporaryHome::settingsDocument (manyKeys (100000))); } },
        { "compact form expanding beyond the bound",
          [] (const TemporaryHome& home)
          {
              const auto bytes = compressedWithALargeValue();
              // The file on disk is small, so only its expanded size goes beyond the bound.
              ASSERT_LT (bytes.getSize(), 8 * 1024);
              home.writeSettings ({});
              ASSERT_TRUE (home.settingsFile().replaceWithData (bytes.getData(), bytes.getSize()));
          } },
        // A small document whose type definition names the pipe beside it as its source.
        { "document naming a pipe",
          [] (const TemporaryHome& home)
          {
              const auto pipe = home.settingsFile().getSiblingFile ("definitions");
              // The &on; entity could only be resolved by reading the named definitions, which
              // here is a pipe that no one writes to.
              home.writeSettings ("<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES SYSTEM \"definitions\">\n"
                                  "<PROPERTIES><VALUE name=\"safeMode\" val=\"&on;\"/></PROPERTIES>\n");
              ASSERT_EQ (mkfifo (pathOf (pipe).c_str(), 0600), 0);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryHome home;
        home.settingsFile().getParentDirectory().createDirectory();
        c.prepare (home);

        // Starts true, so a construction that never completes or never assigns fails the final
        // check.
        bool safeMode = true;
        // finishesUnaided runs the constructor, with the second function available to unblock
        // readers of the settings file and of the definitions pipe. It must report that the
        // constructor finished without that help.
        EXPECT_TRUE (finishesUnaided ([&] { safeMode = QuillmereProcessor().safeMode; },
                                      [&]
                                      {
                                          releaseReadersOf (pathOf (home.settingsFile()));
                                          releaseReadersOf (pathOf (home.settingsFile().getSiblingFile ("definitions")));
                                      }));
        EXPECT_FALSE (safeMode);
    }
}

TEST (SettingsFile, ALinkToStandardInputReadsAsOffWithoutWaitingOnTheHostsPipe)
{
    TemporaryHome home;
    home.settingsFile().getParentDirectory().createDirectory();
    // The settings file becomes a link to standard input, which the test then points at a pipe it
    // holds open, so a plain read would wait for data that never comes.
    std::filesystem::create_symlink ("/dev/stdin", pathOf (home.settingsFile()));

    int host[2];
    ASSERT_EQ (pipe (host), 0);
    const int savedInput = dup (0);
    // Standard input is redirected to the pipe's read end; the original is kept in savedInput.
    dup2 (host[0], 0);

    bool safeMode = true;
    const bool unaided = finishesUnaided ([&] { safeMode = QuillmereProcessor().safeMode; },
                                          [&]
                                          {
                                              // Closing the write end gives a blocked reader end
                                              // of file. std::exchange marks it closed so the
                                              // cleanup below does not close it twice.
                                              if (host[1] >= 0)
                                                  close (std::exchange (host[1], -1));

                                              releaseReadersOf ("/dev/stdin");
                                          });
    // Standard input is restored before the expectations, so later tests use the original.
    dup2 (savedInput, 0);
    close (savedInput);
    close (host[0]);

    if (host[1] >= 0)
        close (host[1]);

    EXPECT_TRUE (unaided);
    EXPECT_FALSE (safeMode);
}

TEST (SettingsFile, AClickWritesThroughALinkToItsTargetAndLeavesOddTargetsAlone)
{
    using Kind = std::filesystem::file_type;
    namespace fs = std::filesystem;

    struct Case
    {
        const char* name;
        std::function<void (const fs::path& dotfiles, const fs::path& link)> prepare;
        const char* target;         // relative to the dotfiles folder
        Kind targetAfter;
        const char* storedAfter;    // in the target, when it is a file
        const char* colourAfter;
    };

    // Builds a settings document with a colour key and the given safeMode value.
    auto document = [] (const char* safeMode)
    {
        return TemporaryHome::settingsDocument (juce::String ("<VALUE name=\"colour\" val=\"teal\"/><VALUE name=\"safeMode\" val=\"") + safeMode + "\"/>");
    };

    const Case cases[] = {
        { "absolute link",
          [&] (const fs::path& d, const fs::path& link) { juce::File (d.string()).getChildFile ("q.settings").replaceWithText (document ("0")); fs::create_symlink (d / "q.settings", link); },
          "q.settings", Kind::regular, "1", "teal" },
        { "relative link through a second link",
          [&] (const fs::path& d, const fs::path& link)
          {
              juce::File (d.string()).getChildFile ("q.settings").replaceWithText (document ("0"));
              fs::create_symlink ("q.settings", d / "current");
              // The link is made relative to its own folder and points at a second link, so
              // resolving it takes two hops.
              fs::create_symlink (fs::relative (d / "current", link.parent_path()), link);
          },
          "q.settings", Kind::regular, "1", "teal" },
        { "dangling link into an existing folder",
          [] (const fs::path& d, const fs::path& link) { fs::create_symlink (d / "new.settings", link); },
          "new.settings", Kind::regular, "1", "" },
        { "dangling link into a missing folder",
          [] (const fs::path& d, const fs::path& link) { fs::create_symlink (d / "gone" / "q.settings", link); },
          "gone", Kind::not_found, nullptr, nullptr },
        { "loop of links",
          [] (const fs::path& d, const fs::path& link) { fs::create_symlink (link, d / "back"); fs::create_symlink (d / "back", link); },
          "back", Kind::symlink, nullptr, nullptr },
        { "link to a pipe",
          [] (const fs::path& d, const fs::path& link) { ASSERT_EQ (mkfifo ((d / "pipe").c_str(), 0600), 0); fs::create_symlink (d / "pipe", link); },
          "pipe", Kind::fifo, nullptr, nullptr },
        { "link to a folder",
          [] (const fs::path& d, const fs::path& link) { fs::create_directory (d / "folder"); fs::create_symlink (d / "folder", link); },
          "folder", Kind::directory, nullptr, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryHome home;
        // link is the settings file path itself, which prepare turns into a symlink. dotfiles is a
        // separate folder that holds the real targets.
        const fs::path link = pathOf (home.settingsFile());
        const fs::path dotfiles = pathOf (home.folder.getChildFile ("dotfiles"));
        fs::create_directories (dotfiles);
        fs::create_directories (link.parent_path());
        c.prepare (dotfiles, link);
        // The link's text is recorded so the test can check afterwards that the click left the
        // link itself unchanged.
        const auto linkedTo = fs::read_symlink (link);

        // The release function matters only in the pipe case, where it unblocks any reader of the
        // pipe.
        EXPECT_TRUE (finishesUnaided ([&] { QuillmereProcessor().setSafeMode (true); },
                                      [&] { releaseReadersOf ((dotfiles / "pipe").string()); }));

        EXPECT_TRUE (fs::is_symlink (fs::symlink_status (link))) << "the link stays a link";
        std::error_code error;
        // The error_code overload makes a path that is no longer a link fail the comparison
        // instead of throwing.
        EXPECT_EQ (fs::read_symlink (link, error), linkedTo);
        const auto target = juce::File ((dotfiles / c.target).string());
        // Regular-file targets are written. A dangling link into a missing folder creates nothing,
        // and a loop, pipe or folder keeps its kind.
        EXPECT_EQ (fs::symlink_status (pathOf (target)).type(), c.targetAfter);

        if (c.storedAfter != nullptr)
        {
            // The target is read through the framework's object. A freshly created target has no
            // colour, so an empty string is expected.
            juce::PropertiesFile file (target, getSettingsOptions());
            EXPECT_EQ (file.getValue ("safeMode"), c.storedAfter);
            EXPECT_EQ (file.getValue ("colour"), c.colourAfter);

            QuillmereProcessor later;
            EXPECT_TRUE (later.safeMode);
        }

        // Nothing besides the link is left in the settings folder.
        EXPECT_EQ (home.settingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }
}

TEST (SettingsFile, WritersInProcessesForkedAfterLoadingNeverLeaveTheFileEmptyOrMissing)
{
    TemporaryHome home;
    // A first click creates the file holding "1" before any child starts.
    QuillmereProcessor().setSafeMode (true);

    constexpr int writers = 6;
    constexpr int writesEach = 50;
    std::vector<pid_t> children;

    for (int w = 0; w < writers; ++w)
    {
        // Each child writes in its own process, so the writers contend only on the file.
        const auto child = fork();
        ASSERT_GE (child, 0);

        if (child == 0)
        {
            // Each write changes the value, so each one goes to the file.
            for (int i = 0; i < writesEach; ++i)
                writeSafeModeSetting (i % 2 != 0);

            // _exit skips the exit handlers and static destructors, which the forked copy of the
            // test process must not run.
            _exit (0);
        }

        children.push_back (child);
    }

    int reads = 0, emptyOrMissing = 0, failedWriters = 0;

    // The parent keeps reading while any child is running, and counts each read that finds neither
    // "0" nor "1". It reaps finished children without blocking.
    for (auto running = (int) children.size(); running > 0;)
    {
        const auto stored = storedSafeModeIn (home.settingsFile().loadFileAsString());
        ++reads;

        if (stored != "0" && stored != "1")
            ++emptyOrMissing;

        for (int status = 0; running > 0 && waitpid (-1, &status, WNOHANG) > 0; --running)
            failedWriters += WIFEXITED (status) && WEXITSTATUS (status) == 0 ? 0 : 1;
    }

    // At least one read must have happened during the race for the zero count to mean anything.
    EXPECT_GT (reads, 0);
    EXPECT_EQ (emptyOrMissing, 0);
    EXPECT_EQ (failedWriters, 0);
    EXPECT_EQ (home.settingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "no temporary file is left behind";
}
#endif
