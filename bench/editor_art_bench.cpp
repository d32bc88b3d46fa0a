// Cost of the vortex animation and of a full paint with the art, with the software renderer.
// A tick is what the host pays every 33 ms while the editor is open: the timer callback and a
// paint clipped to the area it asked for, as the framework paints an invalidated area.
// Each result carries goal_share: the mean time per iteration over the goal (1 ms for a tick,
// 8 ms for a full paint), so a figure of at most 1 meets it.

#include <benchmark/benchmark.h>

#include "editor/QuillmereEditor.h"
#include "processor/QuillmereProcessor.h"

#include <chrono>
#include <memory>

namespace
{
    // Catches the area that the timer asks to repaint; the repaint itself goes no further.
    struct TickArea : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { full = true; return false; }
        bool invalidate (const juce::Rectangle<int>& a) override { area = a; return false; }
        void releaseResources() override {}

        juce::Rectangle<int> area;
        bool full = false;
    };

    struct ArtEditor
    {
        ArtEditor (int width, float opening, bool safeMode)
            : image (juce::Image::ARGB, width, width * 2 / 3, true, juce::SoftwareImageType())
        {
            auto& open = processor.paramRefs.open;
            open.setValueNotifyingHost (open.convertTo0to1 (opening));
            processor.safeMode = safeMode;

            editor.reset (dynamic_cast<QuillmereEditor*> (processor.createEditor()));
            editor->setSize (width, width * 2 / 3);
            editor->setVisible (true);

            tickArea = new TickArea();
            editor->setCachedComponentImage (tickArea);   // the editor owns it
        }

        void paint (juce::Rectangle<int> clip)
        {
            juce::Graphics g (image);
            g.reduceClipRegion (clip);
            editor->paint (g);
        }

        juce::ScopedJuceInitialiser_GUI juce;
        QuillmereProcessor processor;
        std::unique_ptr<QuillmereEditor> editor;
        TickArea* tickArea = nullptr;
        juce::Image image;
    };

    template <typename Body>
    void timeAgainstGoal (benchmark::State& state, double goalSeconds, Body&& body)
    {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();

        for (auto _ : state)
            body();

        const std::chrono::duration<double> elapsed = Clock::now() - start;
        state.counters["goal_share"] = elapsed.count() / (double) state.iterations() / goalSeconds;
    }

    void animationTick (benchmark::State& state, int width, float opening)
    {
        ArtEditor e (width, opening, false);

        // The first tick after opening may catch up with a full repaint; a paint settles that.
        e.paint (e.editor->getLocalBounds());

        timeAgainstGoal (state, 0.001, [&e]
        {
            e.tickArea->full = false;
            e.tickArea->area = {};
            e.editor->timerCallback();
            e.paint (e.tickArea->area);
        });

        if (e.tickArea->full)
            state.SkipWithError ("the tick repainted the entire editor");
        else
            state.counters["area_px"] = (double) (e.tickArea->area.getWidth() * e.tickArea->area.getHeight());
    }

    void fullPaint (benchmark::State& state, int width, bool safeMode)
    {
        ArtEditor e (width, 35.0f, safeMode);
        timeAgainstGoal (state, 0.008, [&e] { e.paint (e.editor->getLocalBounds()); });
    }
}

BENCHMARK_CAPTURE (animationTick, w600_opening0, 600, 0.0f)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (animationTick, w600_opening35, 600, 35.0f)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (animationTick, w600_opening100, 600, 100.0f)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (animationTick, w1200_opening0, 1200, 0.0f)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (animationTick, w1200_opening35, 1200, 35.0f)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (animationTick, w1200_opening100, 1200, 100.0f)->Unit (benchmark::kMicrosecond);

BENCHMARK_CAPTURE (fullPaint, art_600x400, 600, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (fullPaint, art_1200x800, 1200, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (fullPaint, knob_1200x800, 1200, true)->Unit (benchmark::kMicrosecond);
