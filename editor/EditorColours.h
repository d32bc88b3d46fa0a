/*
 * Holds the editor's fixed palette as inline constants, so every file that includes this header
 * shares one definition of each colour.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's palette. Translucent uses take one of these with juce::Colour::withAlpha.
namespace EditorColours
{
    // Each value is 0xAARRGGBB, with alpha in the top byte; every entry here except glowFade is
    // fully opaque.
    inline const juce::Colour background    { 0xFF1E1420 };
    inline const juce::Colour accent        { 0xFFF4A3B7 };
    inline const juce::Colour lavender      { 0xFFD4B3E6 };
    inline const juce::Colour accentDeep    { 0xFFB8566F };
    inline const juce::Colour rose          { 0xFFC45F7B };
    inline const juce::Colour dimText       { 0xFF8A6A80 };
    inline const juce::Colour wine          { 0xFF9C3550 };
    inline const juce::Colour trackColour   { 0xFF3A2838 };
    inline const juce::Colour hotText       { 0xFFC9A0B8 };
    inline const juce::Colour paleText      { 0xFFF4D6E0 };
    inline const juce::Colour pointerColour { 0xFF5A1A2C };
    inline const juce::Colour starTint      { 0xFFFFD3DE };
    inline const juce::Colour coral         { 0xFFD9708C };
    inline const juce::Colour glowCore      { 0xFFB8405E };
    // Alpha 0 makes this colour fully transparent, so a gradient toward it fades to nothing rather
    // than to a solid colour.
    inline const juce::Colour glowFade      { 0x00E98AA3 };
    inline const juce::Colour discShadow    { 0xFF14040A };
    inline const juce::Colour knobCap       { 0xFFF8B4C5 };
    inline const juce::Colour knobCapHot    { 0xFFFCC4D2 };
    inline const juce::Colour knobCapEdge   { 0xFFE48AA2 };
    inline const juce::Colour panelFill     { 0xFF261A29 };
    inline const juce::Colour aboutFill     { 0xFF2A1C2D };
    inline const juce::Colour aboutOutline  { 0xFF5A3A52 };
}
