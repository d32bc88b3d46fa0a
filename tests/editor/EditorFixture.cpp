/*
 * Test scaffolding for the editor. SetUp makes a fresh processor for each test, openEditor opens
 * an editor on it, and the helpers set parameters, build mouse events and read pixels. Positions
 * are given in 600-unit-wide design coordinates and scaled to the editor's current width. Any
 * helper that reads the editor's width or passes it as the event source needs openEditor to have
 * run first; TearDown releases both objects.
 */
#include "EditorFixture.h"

#include "processor/SettingsFile.h"

#include <cmath>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

void EditorFixture::SetUp()
{
    // The settings file is deleted before the processor is built, so no file written by an earlier
    // test is present when it starts.
    getSettingsOptions().getDefaultFile().deleteFile();
    processor = std::make_unique<QuillmereProcessor>();
}

void EditorFixture::TearDown()
{
    // The editor came from this processor's createEditor, so it is destroyed first, while the
    // processor still exists.
    editor.reset();
    processor.reset();
}

void EditorFixture::openEditor()
{
    // If createEditor returns some other editor type, the cast yields null and the assertion fails
    // the test.
    editor.reset (dynamic_cast<QuillmereEditor*> (processor->createEditor()));
    ASSERT_NE (editor, nullptr);

    // The link hook is replaced, so a click counts the opening and keeps the URL instead of
    // opening it.
    editor->openProfilePage = [this] (const juce::URL& url)
    {
        ++linkOpenings;
        lastLink = url.toString (false);
    };
}

juce::RangedAudioParameter& EditorFixture::param (const juce::String& id)
{
    return *processor->parameters.getParameter (id);
}

void EditorFixture::setParam (const juce::String& id, float value)
{
    auto& p = param (id);
    // The value is in the parameter's own range and is normalised before being set, notifying the
    // host as a user's change would.
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

float EditorFixture::paramValue (const juce::String& id)
{
    auto& p = param (id);
    return p.convertFrom0to1 (p.getValue());
}

juce::MouseEvent EditorFixture::atPixel (juce::Point<float> pixel, int clicks, bool shift)
{
    const auto now = juce::Time::getCurrentTime();
    const auto mods = shift ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys();

    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pixel, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             editor.get(), editor.get(), now, pixel, now, clicks, false);
}

juce::MouseEvent EditorFixture::at (float designX, float designY, int clicks, bool shift)
{
    // At width 1200, s is 2, so design point (300, 205) becomes pixel (600, 410).
    const auto s = (float) editor->getWidth() / 600.0f;
    return atPixel ({ designX * s, designY * s }, clicks, shift);
}

void EditorFixture::click (float designX, float designY)
{
    editor->mouseDown (at (designX, designY));
    editor->mouseUp (at (designX, designY));
}

juce::Image EditorFixture::paintOf (QuillmereEditor& e)
{
    juce::Image image (juce::Image::ARGB, e.getWidth(), e.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    e.paint (g);
    return image;
}

std::unique_ptr<QuillmereEditor> EditorFixture::editorFor (QuillmereProcessor& p)
{
    return std::unique_ptr<QuillmereEditor> (dynamic_cast<QuillmereEditor*> (p.createEditor()));
}

juce::Colour EditorFixture::pixelAt (const juce::Image& image, float designX, float designY)
{
    const auto s = (float) editor->getWidth() / 600.0f;
    // Flooring picks the pixel that contains the point; design x 208.5 at width 1200 gives pixel
    // 417.
    return image.getPixelAt ((int) std::floor (designX * s), (int) std::floor (designY * s));
}

juce::Colour composite (juce::Colour under, juce::Colour over)
{
    const auto a = over.getFloatAlpha();
    // This is plain alpha blending with an opaque result; for example, 255 over 0 at alpha 0.5
    // gives 127.5, which rounds to 128.
    const auto mix = [a] (juce::uint8 u, juce::uint8 o) { return (juce::uint8) std::lround (o * a + u * (1.0f - a)); };

    return juce::Colour (mix (under.getRed(), over.getRed()),
                         mix (under.getGreen(), over.getGreen()),
                         mix (under.getBlue(), over.getBlue()));
}

::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    const auto near = [tolerance] (int x, int y) { return std::abs (x - y) <= tolerance; };

    if (near (actual.getAlpha(), expected.getAlpha()) && near (actual.getRed(), expected.getRed())
        && near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "actual " << actual.toDisplayString (true)
                                         << ", expected " << expected.toDisplayString (true);
}

juce::Image designArea (const juce::Image& image, juce::Rectangle<float> area, float scale)
{
    // The smallest integer container keeps any pixel the scaled area only partly covers.
    return image.getClippedImage (area.transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer());
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

void dispatchPendingMessages()
{
    // This drains the system queue, returning once no message is pending instead of waiting for
    // one.
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}
