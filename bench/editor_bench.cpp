// Cost of painting the editor with the software renderer, as a host repaints it after a change
// of a shown value: the whole window, every layer, at the default size and at the largest.

#include <benchmark/benchmark.h>

#include "editor/QuillmereEditor.h"
#include "processor/QuillmereProcessor.h"

#include <memory>

namespace
{
    struct EditorOnImage
    {
        EditorOnImage (int width, int height, bool safeMode, bool advancedVisible)
            : image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType())
        {
            processor.safeMode = safeMode;
            processor.advancedVisible = advancedVisible;
            editor.reset (dynamic_cast<QuillmereEditor*> (processor.createEditor()));
            editor->setSize (width, height);
        }

        void paint()
        {
            juce::Graphics g (image);
            editor->paint (g);
        }

        juce::ScopedJuceInitialiser_GUI juce;
        QuillmereProcessor processor;
        std::unique_ptr<QuillmereEditor> editor;
        juce::Image image;
    };

    void fullPaint (benchmark::State& state, int width, int height, bool advancedVisible)
    {
        EditorOnImage e (width, height, false, advancedVisible);

        for (auto _ : state)
            e.paint();
    }
}

BENCHMARK_CAPTURE (fullPaint, default_600x400, 600, 400, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (fullPaint, advanced_1200x1040, 1200, 1040, true)->Unit (benchmark::kMicrosecond);
