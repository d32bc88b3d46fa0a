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
    format.findAllTypesForFile (types, bundle.getFullPathName());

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
