/*
 * Turns build-set UTF-8 macros into juce::String, building a new string on each call.
 */
#include "AboutTexts.h"

juce::String copyrightLine()    { return juce::String::fromUTF8 (QUILLMERE_COPYRIGHT_LINE); }
juce::String profileLinkText()  { return juce::String::fromUTF8 (QUILLMERE_PROFILE_LINK_TEXT); }
juce::String profileUrl()       { return juce::String::fromUTF8 (QUILLMERE_PROFILE_URL); }
