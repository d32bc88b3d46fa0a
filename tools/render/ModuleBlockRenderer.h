#pragma once

#include "BlockRenderer.h"
#include "RenderOptions.h"

#include "ModuleHost.h"

// Runs the built plug-in module the way a host does: loaded through the framework's VST3
// hosting, its parameters set through the host interface, one processBlock per block.
class ModuleBlockRenderer : public BlockRenderer
{
public:
    // Loads the module; on failure returns nullptr and says why in `error`.
    static std::unique_ptr<ModuleBlockRenderer> load (const juce::File& bundle, const RenderOptions& options,
                                                      juce::String& error);

    juce::Result prepare (double sampleRate, int maximumBlockSize, int numInputChannels) override;
    void processBlock (juce::AudioBuffer<float>& buffer, int numInputChannels) override;

private:
    ModuleBlockRenderer (std::unique_ptr<juce::AudioPluginInstance>, const RenderOptions&);

    juce::Result setParameters();
    juce::Result waitForOpeningMacro();

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    RenderOptions options;
    juce::MidiBuffer midi;
};
