#pragma once

// The editor is written against the font calls of JUCE 8. This header supplies the few of them
// that JUCE 7 lacks, so the same sources build on both; on JUCE 8 it adds nothing but textWidth.

#include <juce_graphics/juce_graphics.h>

#if JUCE_MAJOR_VERSION < 8

namespace juce
{
    // Height and style of a font with the default sans-serif typeface, as JUCE 8 spells it:
    // juce::Font (juce::FontOptions (height, style)).
    class FontOptions
    {
    public:
        FontOptions (float fontHeight, int fontStyleFlags) noexcept
            : height (fontHeight), styleFlags (fontStyleFlags) {}

        operator Font() const { return Font (height, styleFlags); }

    private:
        float height;
        int styleFlags;
    };
}

#endif

// Width of a text laid out on one line in the given font, whitespace included.
inline float textWidth (const juce::Font& font, const juce::String& text)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth (font, text);
   #else
    juce::GlyphArrangement arrangement;
    arrangement.addLineOfText (font, text, 0.0f, 0.0f);
    return arrangement.getBoundingBox (0, -1, true).getWidth();
   #endif
}
