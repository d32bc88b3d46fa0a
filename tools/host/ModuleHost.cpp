#include "ModuleHost.h"

std::unique_ptr<juce::AudioPluginInstance> loadVst3Plugin (const juce::File& bundle, double sampleRate,
                                                           int blockSize, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "cannot find the plug-in " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;

   #if JUCE_WINDOWS
    // JUCE 7's Windows VST3 hosting loads the path it is given as the DLL itself, so hand it
    // the module inside the bundle.
    const auto moduleFile = bundle.isDirectory() ? bundle.getChildFile ("Contents/x86_64-win").getChildFile (bundle.getFileName())
                                                 : bundle;
    format.findAllTypesForFile (types, moduleFile.getFullPathName());
   #else
    format.findAllTypesForFile (types, bundle.getFullPathName());
   #endif

    if (types.isEmpty())
    {
        error = bundle.getFullPathName() + " holds no VST3 plug-in";
        return nullptr;
    }

    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    if (instance == nullptr && error.isEmpty())
        error = "cannot create the plug-in from " + bundle.getFullPathName();

    return instance;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (1024) == name)
            return parameter;

    return nullptr;
}

float setParameterInUnits (juce::AudioProcessorParameter& parameter, float valueInUnits)
{
    // Nine decimals carry every float of the parameters' ranges exactly through the text.
    const float normalised = parameter.getValueForText (juce::String ((double) valueInUnits, 9));
    parameter.setValueNotifyingHost (normalised);
    return normalised;
}

void flushParameterChanges (juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> empty (juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), 0);
    juce::MidiBuffer midi;
    instance.processBlock (empty, midi);
}

void runHostMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool waitForParameterValues (juce::AudioPluginInstance& instance,
                             const std::vector<std::pair<juce::AudioProcessorParameter*, float>>& targets,
                             int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    auto reached = [&]
    {
        for (const auto& [parameter, target] : targets)
            if (std::abs (parameter->getValue() - target) > 1.0e-6f)
                return false;

        return true;
    };

    for (;;)
    {
        if (reached())
        {
            // The plug-in's own edits reach the host on the plug-in's thread and wait there for
            // the host's message loop; handed on now, they cannot land after, and undo, later edits.
            runHostMessageLoop (40);
            flushParameterChanges (instance);

            if (reached())
                return true;
        }

        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        runHostMessageLoop (2);
        flushParameterChanges (instance);
    }
}
