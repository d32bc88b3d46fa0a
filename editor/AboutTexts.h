#pragma once

#include <juce_core/juce_core.h>

// Texts of the about overlay that the build sets (UTF-8), so a release carries the maker's own.
juce::String copyrightLine();
juce::String profileLinkText();
juce::String profileUrl();
