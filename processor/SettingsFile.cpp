#include "processor/SettingsFile.h"

#include <filesystem>

namespace
{
// The framework's save writes a temporary file and renames it over the old one, which on
// Linux replaces a write-protected file (permissions included) as long as the folder is
// writable. The permission bits tell: access() can't, since it says yes to root for any
// file. On Windows the same bits mirror the read-only attribute.
bool isWriteProtected (const juce::File& file)
{
    std::error_code error;
    const auto status = std::filesystem::status (std::filesystem::u8path (file.getFullPathName().toRawUTF8()), error);

    return ! error
        && std::filesystem::is_regular_file (status)
        && (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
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
    juce::PropertiesFile file (getSettingsOptions());
    return file.getBoolValue ("safeMode", false);
}

void writeSafeModeSetting (bool value)
{
    auto options = getSettingsOptions();

    // A write-protected file keeps its old value: the save fails like any other failed save.
    options.doNotSave = isWriteProtected (options.getDefaultFile());

    juce::PropertiesFile file (options);
    file.setValue ("safeMode", value);

    // Written now rather than by the file's delayed save, which dies with this object.
    // A failed write is tried once more by the destructor and otherwise absorbed.
    file.saveIfNeeded();
}
