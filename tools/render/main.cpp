// quillmere-render: runs a WAV file through the Quillmere reverb without a host.
#include "EngineBlockRenderer.h"
#include "RenderOptions.h"
#include "WavRender.h"

#include <iostream>

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    RenderOptions options;
    if (auto r = RenderOptions::parse (args, options); r.failed())
    {
        std::cerr << "quillmere-render: " << r.getErrorMessage() << "\n\n" << RenderOptions::usage();
        return 2;
    }

    if (options.showHelp)
    {
        std::cout << RenderOptions::usage();
        return 0;
    }

    EngineBlockRenderer renderer (options.engineSettings(), options.mixPercent);
    WavRenderSummary summary;

    if (auto r = renderWavFile (options.input, options.output, renderer, options.blockSize, options.tailSeconds, summary);
        r.failed())
    {
        std::cerr << "quillmere-render: " << r.getErrorMessage() << "\n";
        return 1;
    }

    std::cout << "Rendered " << options.input.getFullPathName() << " ("
              << (summary.inputChannels == 1 ? "mono" : "stereo") << ", " << summary.sampleRate << " Hz, "
              << summary.inputFrames << " frames) to " << options.output.getFullPathName()
              << " (stereo, 32-bit float, " << summary.outputFrames << " frames)\n";
    return 0;
}
