#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Options of the per-user settings file that remembers the SAFE switch across instances.
juce::PropertiesFile::Options getSettingsOptions();

// The stored "safeMode", off when the file or the key is missing or unreadable, which anything
// but a regular file of at most maxSettingsFileBytes is. Never waits on what lies at the path.
// Writes nothing.
bool readSafeModeSetting();

// Writes "safeMode" at once, in the framework's XML properties document with the file's other
// keys kept, and through a symbolic link to the file it leads to. A failed write is absorbed.
void writeSafeModeSetting (bool value);
