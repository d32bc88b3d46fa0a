#include "processor/SettingsFile.h"

#include "processor/SettingsFileKeys.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>

#if JUCE_WINDOWS
 #include <process.h>
#else
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
std::filesystem::path pathOf (const juce::File& file)
{
    return std::filesystem::u8path (file.getFullPathName().toRawUTF8());
}

juce::File fileAt (const std::filesystem::path& path)
{
    return juce::File (juce::CharPointer_UTF8 (path.u8string().c_str()));
}

// Every instance reads the file while the host constructs it, so nothing at that path may hold
// the host's thread: a pipe or a device would wait for a writer, and a large file costs time.
// Only a regular file within the bound is read; the descriptor is checked rather than the path,
// so a pipe swapped in between the two is refused too, and the open itself never waits on one.
std::optional<juce::MemoryBlock> readSmallRegularFile (const juce::File& file)
{
   #if JUCE_WINDOWS
    if (! file.existsAsFile() || file.getSize() > (juce::int64) maxSettingsFileBytes)
        return {};

    juce::FileInputStream in (file);
    juce::MemoryOutputStream bytes;

    if (! in.openedOk() || bytes.writeFromInputStream (in, (juce::int64) maxSettingsFileBytes + 1) > (juce::int64) maxSettingsFileBytes)
        return {};

    return bytes.getMemoryBlock();
   #else
    const auto isSmallRegularFile = [] (const struct stat& info)
    {
        return S_ISREG (info.st_mode) && info.st_size >= 0 && (size_t) info.st_size <= maxSettingsFileBytes;
    };

    // Devices are not even opened: opening some of them does something.
    struct stat info {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! isSmallRegularFile (info))
        return {};

    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
        return {};

    // One byte more than the bound tells a file that grew since it was looked at.
    juce::MemoryBlock bytes (maxSettingsFileBytes + 1);
    size_t size = 0;
    bool readable = ::fstat (fd, &info) == 0 && isSmallRegularFile (info);

    while (readable && size < bytes.getSize())
    {
        const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + size, bytes.getSize() - size);

        if (n > 0)
            size += (size_t) n;
        else if (n == 0)
            break;
        else if (errno != EINTR)
            readable = false;
    }

    ::close (fd);

    if (! readable || size > maxSettingsFileBytes)
        return {};

    bytes.setSize (size);
    return bytes;
   #endif
}

SettingsFileKeys readSettingsKeys (const juce::File& file)
{
    if (const auto bytes = readSmallRegularFile (file))
        return SettingsFileKeys (*bytes);

    return {};
}

// Where a click's document goes: the settings path, or, when that is a symbolic link (a
// settings file kept with the user's other dotfiles), the file at the end of the links, so
// the link stays. Nothing when the links loop, or when what is there is not a regular file (a
// folder, a pipe, a device): that is not this plug-in's to replace. A link to a file that is
// gone leads to a new file only in a folder that exists; nothing is created where a link
// points.
std::optional<juce::File> documentLocation (const juce::File& settingsPath)
{
    namespace fs = std::filesystem;
    auto location = pathOf (settingsPath);

    for (int links = 0; links <= 40; ++links)
    {
        std::error_code error;
        const auto status = fs::symlink_status (location, error);

        // Nothing there; on Windows a missing folder on the way reports no type at all.
        if (status.type() == fs::file_type::not_found || status.type() == fs::file_type::none)
        {
            if (links > 0 && ! fs::is_directory (location.parent_path(), error))
                return {};

            return fileAt (location);
        }

        if (fs::is_regular_file (status))
            return fileAt (location);

        if (! fs::is_symlink (status))
            return {};

        const auto next = fs::read_symlink (location, error);

        if (error)
            return {};

        location = next.is_absolute() ? next : location.parent_path() / next;
    }

    return {};
}

// The framework's save writes a temporary file and renames it over the old one, which on
// Linux replaces a write-protected file (permissions included) as long as the folder is
// writable. The permission bits tell: access() can't, since it says yes to root for any
// file. On Windows the same bits mirror the read-only attribute.
bool isWriteProtected (const juce::File& file)
{
    std::error_code error;
    const auto status = std::filesystem::status (pathOf (file), error);

    return ! error
        && std::filesystem::is_regular_file (status)
        && (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

// The framework's own document for these keys: a value that reads as XML is kept as an element.
juce::XmlElement settingsDocument (const SettingsFileKeys& keys)
{
    juce::XmlElement document ("PROPERTIES");

    for (const auto& [key, value] : keys.inOrder())
    {
        auto* e = document.createNewChildElement ("VALUE");
        e->setAttribute ("name", key);

        if (auto element = juce::parseXML (value))
            e->addChildElement (element.release());
        else
            e->setAttribute ("val", value);
    }

    return document;
}

// The framework names its temporary file from a random state that processes forked from one
// another share, so two of them could write the same temporary file and one rename then
// moves away the other's half-written one. The process id keeps every process to its own
// names, the count every write within one.
juce::File temporaryFileFor (const juce::File& target)
{
    static std::atomic<juce::uint32> writes { 0 };

   #if JUCE_WINDOWS
    const auto processId = (juce::uint32) _getpid();
   #else
    const auto processId = (juce::uint32) ::getpid();
   #endif

    return target.getParentDirectory()
                 .getNonexistentChildFile (target.getFileNameWithoutExtension() + "_temp" + juce::String::toHexString ((int) processId)
                                               + "_" + juce::String::toHexString ((int) ++writes),
                                           target.getFileExtension(), false);
}

bool save (const juce::XmlElement& document, const juce::File& target)
{
    if (! target.getParentDirectory().createDirectory())
        return false;

    juce::TemporaryFile temporary (target, temporaryFileFor (target));

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return false;

        document.writeTo (out, {});
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}
}

juce::PropertiesFile::Options getSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Quillmere";
    options.filenameSuffix = ".settings";
    options.folderName = "Quillmere";
    options.osxLibrarySubFolder = "Application Support";
    return options;
}

bool readSafeModeSetting()
{
    const auto keys = readSettingsKeys (getSettingsOptions().getDefaultFile());
    const auto* stored = keys.find ("safeMode");
    return stored != nullptr && stored->getIntValue() != 0;
}

void writeSafeModeSetting (bool value)
{
    const auto settingsPath = getSettingsOptions().getDefaultFile();

    if (settingsPath == juce::File())
        return;

    const auto target = documentLocation (settingsPath);

    // A write-protected file keeps its old value.
    if (! target || isWriteProtected (*target))
        return;

    auto keys = readSettingsKeys (*target);
    const juce::String text (value ? "1" : "0");

    if (const auto* stored = keys.find ("safeMode"); stored != nullptr && *stored == text)
        return;

    keys.set ("safeMode", text);
    const auto document = settingsDocument (keys);

    // Like the framework's settings object, a failed save is tried once more and then absorbed.
    if (! save (document, *target))
        save (document, *target);
}
