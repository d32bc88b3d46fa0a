// quillmere-render: runs a WAV file through the Quillmere plug-in module, loaded the way a
// host loads it, or through the bare engine with --engine.
#include "EngineBlockRenderer.h"
#include "ModuleBlockRenderer.h"
#include "RenderOptions.h"
#include "WavRender.h"

#include <iostream>

int main (int argc, char* argv[])
{
    // argv[0] is skipped.
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    RenderOptions options;
    // A command-line mistake exits with 2 and prints the usage, unlike the later failures, which
    // exit with 1.
    if (auto r = RenderOptions::parse (args, options); r.failed())
    {
        std::cerr << "quillmere-render: " << r.getErrorMessage() << "\n\n" << RenderOptions::usage();
        return 2;
    }

    // parse stops with success as soon as it sees --help, so this check comes before any file
    // handling.
    if (options.showHelp)
    {
        std::cout << RenderOptions::usage();
        return 0;
    }

    // The framework's hosting needs a message manager on this thread.
    const juce::ScopedJuceInitialiser_GUI framework;

    // Declared after the framework initialiser, so the renderer and any plug-in it holds are
    // destroyed first, while the message manager still exists.
    std::unique_ptr<BlockRenderer> renderer;

    // The engine path never loads a module, so --module is ignored here. The block size and tail
    // still apply.
    if (options.engineOnly)
    {
        renderer = std::make_unique<EngineBlockRenderer> (options.engineSettings(), options.mixPercent);
    }
    else
    {
        // Without --module, the bundle is the directory two levels above
        // QUILLMERE_BUILT_MODULE_DIR.
        const auto bundle = options.module != juce::File() ? options.module
                                                           : juce::File (QUILLMERE_BUILT_MODULE_DIR).getParentDirectory().getParentDirectory();
        juce::String error;
        renderer = ModuleBlockRenderer::load (bundle, options, error);

        if (renderer == nullptr)
        {
            std::cerr << "quillmere-render: " << error << "\n";
            return 1;
        }
    }

    WavRenderSummary summary;

    // Prints the input's rate and channel count in the success line.
    if (auto r = renderWavFile (options.input, options.output, *renderer, options.blockSize, options.tailSeconds, summary);
        r.failed())
    {
        std::cerr << "quillmere-render: " << r.getErrorMessage() << "\n";
        return 1;
    }

    std::cout << "Rendered " << options.input.getFullPathName() << " ("
              << (summary.inputChannels == 1 ? "mono" : "stereo") << ", " << summary.sampleRate << " Hz, "
              << summary.inputFrames << " frames) to " << options.output.getFullPathName()
              << " (stereo, 32-bit float, " << summary.outputFrames << " frames)\n";
    // Success returns 0 only after the output file is in place.
    return 0;
}
