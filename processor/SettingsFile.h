#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Options of the per-user settings file that remembers the SAFE switch across instances.
juce::PropertiesFile::Options getSettingsOptions();

// The stored "safeMode", off when the file or the key is missing or unreadable. Writes nothing.
bool readSafeModeSetting();

// Writes "safeMode" at once; a failed write is absorbed.
void writeSafeModeSetting (bool value);
