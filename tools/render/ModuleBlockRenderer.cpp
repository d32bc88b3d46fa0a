/*
 * Drives the built plug-in as a host would. Loading checks that all eight named parameters exist.
 * prepare sets the input layout, prepares, sets Opening and Mix, waits until the plug-in's timer
 * has written the Opening curve into the six advanced parameters, writes any advanced values
 * given, then prepares again. Explicit values must follow the wait, or the curve would overwrite
 * them.
 */
#include "ModuleBlockRenderer.h"

namespace
{
    // Host-visible names of the advanced parameters, in the engine's field order.
    const char* const advancedNames[6] = { "Size", "Diffusion", "Spread", "Feedback", "Mod Depth", "Mod Rate" };
}

// The plug-in is created at 48 kHz; prepare re-prepares it at the file's own rate. Checking every
// name up front lets the later steps dereference findParameter's result without null checks.
std::unique_ptr<ModuleBlockRenderer> ModuleBlockRenderer::load (const juce::File& bundle, const RenderOptions& options,
                                                                 juce::String& error)
{
    auto plugin = loadVst3Plugin (bundle, 48000.0, options.blockSize, error);

    if (plugin == nullptr)
        return nullptr;

    for (auto* name : { "Opening", "Mix", "Size", "Diffusion", "Spread", "Feedback", "Mod Depth", "Mod Rate" })
    {
        if (findParameter (*plugin, name) == nullptr)
        {
            error = bundle.getFullPathName() + " has no parameter \"" + name + "\"";
            return nullptr;
        }
    }

    return std::unique_ptr<ModuleBlockRenderer> (new ModuleBlockRenderer (std::move (plugin), options));
}

ModuleBlockRenderer::ModuleBlockRenderer (std::unique_ptr<juce::AudioPluginInstance> p, const RenderOptions& o)
    : plugin (std::move (p)), options (o)
{
}

juce::Result ModuleBlockRenderer::prepare (double sampleRate, int maximumBlockSize, int numInputChannels)
{
    // Resources are released before the bus layout changes.
    plugin->releaseResources();

    auto layout = plugin->getBusesLayout();
    // Only input bus 0 follows the file's channel count. The output layout is left as the plug-in
    // reports it.
    layout.getChannelSet (true, 0) = numInputChannels == 1 ? juce::AudioChannelSet::mono()
                                                           : juce::AudioChannelSet::stereo();

    if (! plugin->setBusesLayout (layout))
        return juce::Result::fail ("the plug-in refuses a " + juce::String (numInputChannels == 1 ? "mono" : "stereo") + " input");

    plugin->prepareToPlay (sampleRate, maximumBlockSize);

    // Runs after prepareToPlay, since setting values hands them over through processBlock calls.
    if (auto r = setParameters(); r.failed())
        return r;

    // Prepared again with the final values, so the render starts without a glide from the
    // plug-in's defaults, as a host's render of a saved project would.
    plugin->releaseResources();
    plugin->prepareToPlay (sampleRate, maximumBlockSize);
    return juce::Result::ok();
}

juce::Result ModuleBlockRenderer::setParameters()
{
    setParameterInUnits (*findParameter (*plugin, "Opening"), options.openingPercent);
    setParameterInUnits (*findParameter (*plugin, "Mix"), options.mixPercent);
    flushParameterChanges (*plugin);

    // The plug-in's own timer writes the Opening curve into the advanced parameters; values
    // set before it has done so would be overwritten.
    if (auto r = waitForOpeningMacro(); r.failed())
        return r;

    bool anyAdvanced = false;

    // Only the values given are written. The others keep what the Opening curve put there.
    for (int i = 0; i < 6; ++i)
    {
        if (const auto& value = options.advanced[(size_t) i])
        {
            setParameterInUnits (*findParameter (*plugin, advancedNames[i]), *value);
            anyAdvanced = true;
        }
    }

    // A flush is needed only when something was queued after the curve wait.
    if (anyAdvanced)
        flushParameterChanges (*plugin);

    return juce::Result::ok();
}

juce::Result ModuleBlockRenderer::waitForOpeningMacro()
{
    // Targets go through the plug-in's own text-to-value conversion, the same route
    // setParameterInUnits uses. That way the 1e-6 comparison checks like against like.
    const auto curve = openingToAdvanced (options.openingPercent * 0.01f);
    std::vector<std::pair<juce::AudioProcessorParameter*, float>> targets;

    for (int i = 0; i < 6; ++i)
    {
        auto* parameter = findParameter (*plugin, advancedNames[i]);
        targets.emplace_back (parameter, parameter->getValueForText (juce::String ((double) curve.getParameterValue (i), 9)));
    }

    // Gives the plug-in's timer up to 10000 ms.
    if (! waitForParameterValues (*plugin, targets, 10000))
        return juce::Result::fail ("the plug-in did not apply the Opening curve within 10 seconds");

    return juce::Result::ok();
}

void ModuleBlockRenderer::processBlock (juce::AudioBuffer<float>& buffer, int)
{
    // The MIDI buffer stays empty. The channel count is ignored because the layout was fixed in
    // prepare.
    plugin->processBlock (buffer, midi);
}
