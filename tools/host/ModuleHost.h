#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Loads the one plug-in of a VST3 bundle with the framework's hosting, as a host would,
// on the calling thread (which must be the message thread).
std::unique_ptr<juce::AudioPluginInstance> loadVst3Plugin (const juce::File& bundle, double sampleRate,
                                                           int blockSize, juce::String& error);

// The parameter the host lists under this name, or nullptr.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name);

// Sets a parameter to a value in its own units, converted by the plug-in itself (through the
// host interface's text-to-value call), and returns the normalised value that was sent.
float setParameterInUnits (juce::AudioProcessorParameter& parameter, float valueInUnits);

// Hands the plug-in the parameter changes queued so far without processing any audio.
void flushParameterChanges (juce::AudioPluginInstance& instance);

// Runs the host's message loop (the calling thread's) for a while, as a host's idle time does.
void runHostMessageLoop (int milliseconds);

// Waits until every parameter holds its normalised target (within 1e-6), for changes the
// plug-in makes on its own thread; hands it queued changes in between. False on timeout.
bool waitForParameterValues (juce::AudioPluginInstance& instance,
                             const std::vector<std::pair<juce::AudioProcessorParameter*, float>>& targets,
                             int timeoutMs);
