#include "processor/SettingsFile.h"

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
    juce::PropertiesFile file (getSettingsOptions());
    file.setValue ("safeMode", value);

    // Written now rather than by the file's delayed save, which dies with this object.
    // A failed write is tried once more by the destructor and otherwise absorbed.
    file.saveIfNeeded();
}
