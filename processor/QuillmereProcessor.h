#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/EngineParams.h"
#include "engine/ReverbEngine.h"
#include "processor/Parameters.h"
#include "processor/SettingsFile.h"

#include <atomic>

// The plug-in instance: a thin bridge between the host, the parameter state and the engine.
class QuillmereProcessor : public juce::AudioProcessor,
                           private juce::Timer
{
public:
    QuillmereProcessor();
    ~QuillmereProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    // The macro tick: public so that a host without a running message loop (and the tests)
    // can drive it; the processor's own timer calls it every 33 ms.
    void timerCallback() override;

    // The six advanced parameters' current values in engine scale.
    AdvancedSettings readAdvancedSettings() const;

    // What the Opening curve gives advanced parameter `index` at the current Opening,
    // in that parameter's own units (the editor's double-click reset).
    float getMacroValue (int index) const;

    // Stores the flag and writes it to the per-user settings file at once.
    void setSafeMode (bool value);

    juce::AudioProcessorValueTreeState parameters;
    const ParameterRefs paramRefs;   // into `parameters`, so declared after it

    // The editor reads and writes the two flags on the message thread while a host may save or
    // restore the state on another. Each is a value on its own that publishes no other data, so
    // any memory order would do; the plain operators (sequentially consistent) keep the editor's
    // reads and writes as simple as for a bool and cost nothing that matters off the audio path.
    std::atomic<bool> advancedVisible { false };

private:
    void noteOpenValue (float open);
    void applyOpeningMacro (float openPercent);

    ReverbEngine engine;

public:
    std::atomic<bool> safeMode { false };

private:
    std::atomic<float> lastOpen { ParamDefaults::open };
    std::atomic<int32_t> changeCount { 0 };
    std::atomic<int32_t> appliedCount { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereProcessor)
};
