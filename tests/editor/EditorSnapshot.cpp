// Writes PNG pictures of the editor as a host would show it: default, advanced panel shown,
// about overlay open and safe mode. Usage: quillmere_editor_snapshot <output folder>

#include "editor/QuillmereEditor.h"
#include "processor/QuillmereProcessor.h"

#include <iostream>
#include <memory>

namespace
{
    void pressAndRelease (QuillmereEditor& editor, juce::Rectangle<float> designArea)
    {
        // The canvas is 600 design units wide, so the scale is the pixel width over 600. For
        // example, the centre (45, 16) becomes pixel (90, 32) on a 1200-pixel editor.
        const auto s = (float) editor.getWidth() / 600.0f;
        const auto pixel = designArea.getCentre() * s;
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), pixel, {},
                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &editor, &editor, now, pixel, now, 1, false);
        // The handlers are called directly with one synthetic click, so no message loop or
        // on-screen window is needed.
        editor.mouseDown (e);
        editor.mouseUp (e);
    }

    bool writeSnapshot (QuillmereEditor& editor, const juce::File& file)
    {
        // A cleared ARGB software image keeps unpainted areas transparent in the PNG and does not
        // depend on a native image type.
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
        {
            // The braces end the Graphics context before the image is encoded.
            juce::Graphics g (image);
            editor.paintEntireComponent (g, true);
        }

        // FileOutputStream appends to an existing file, so without the delete an older snapshot's
        // bytes would stay in front of the new PNG.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }

    // A fresh instance, independent of the settings file of whoever runs the tool.
    std::unique_ptr<QuillmereProcessor> makeProcessor (bool safeMode, bool advancedVisible)
    {
        auto p = std::make_unique<QuillmereProcessor>();
        // The flags are set before createEditor, so the editor is built already in this state.
        p->safeMode = safeMode;
        p->advancedVisible = advancedVisible;
        return p;
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: quillmere_editor_snapshot <output folder>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    struct Shot { const char* name; bool safe; bool advanced; bool about; };
    bool ok = true;

    for (const auto& shot : { Shot { "editor-default.png",  false, false, false },
                              Shot { "editor-advanced.png", false, true,  false },
                              Shot { "editor-about.png",    false, false, true },
                              Shot { "editor-safe.png",     true,  false, false } })
    {
        auto processor = makeProcessor (shot.safe, shot.advanced);
        // The editor is declared after its processor and is therefore destroyed before it at the
        // end of each pass.
        std::unique_ptr<juce::AudioProcessorEditor> generic (processor->createEditor());
        auto* editor = dynamic_cast<QuillmereEditor*> (generic.get());

        // A non-Quillmere editor stops the tool at once, without writing the remaining shots.
        if (editor == nullptr)
            return 1;

        if (shot.about)
            pressAndRelease (*editor, versionLabelBounds);

        const auto file = folder.getChildFile (shot.name);
        const auto written = writeSnapshot (*editor, file);
        std::cout << (written ? "wrote " : "FAILED ") << file.getFullPathName() << "\n";
        // A failed write does not stop the loop: every shot is attempted and the exit code reports
        // any failure.
        ok = ok && written;
    }

    return ok ? 0 : 1;
}
