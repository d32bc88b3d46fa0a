/*
 * Constructs the plug-in instance with stereo input and output buses, builds the parameter tree
 * from createParameterLayout and the references into it, reads the safe-mode switch from the
 * settings file and starts the macro timer. The destructor stops that timer before any member
 * goes. The remaining methods answer the host with fixed values: one unnamed program, no MIDI, a
 * 60-second tail, and layouts of stereo out with mono or stereo in.
 */
#include "processor/QuillmereProcessor.h"

#include "editor/QuillmereEditor.h"

QuillmereProcessor::QuillmereProcessor()
    : AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", createParameterLayout()),
      paramRefs (parameters)
{
    // Read once: instances already open keep their own switch when another one changes the file.
    safeMode = readSafeModeSetting();
    // About 30 ticks a second, so a move of Opening reaches the advanced parameters within roughly
    // 33 ms.
    startTimer (33);
}

QuillmereProcessor::~QuillmereProcessor()
{
    // Before any member goes, so that no tick runs against a destroyed engine or tree.
    stopTimer();
}

const juce::String QuillmereProcessor::getName() const             { return "Quillmere"; }
// The host is told the output may keep sounding for up to 60 seconds after the input stops.
double QuillmereProcessor::getTailLengthSeconds() const            { return 60.0; }
bool QuillmereProcessor::acceptsMidi() const                       { return false; }
bool QuillmereProcessor::producesMidi() const                      { return false; }
bool QuillmereProcessor::hasEditor() const                         { return true; }
int QuillmereProcessor::getNumPrograms()                           { return 1; }
int QuillmereProcessor::getCurrentProgram()                        { return 0; }
void QuillmereProcessor::setCurrentProgram (int)                   {}
const juce::String QuillmereProcessor::getProgramName (int)        { return {}; }
void QuillmereProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* QuillmereProcessor::createEditor()
{
    return new QuillmereEditor (*this);
}

bool QuillmereProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    if (layout.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    const auto in = layout.getMainInputChannelSet();
    // A mono input is accepted because processBlock copies channel 0 into channel 1 before the
    // engine runs.
    return in == juce::AudioChannelSet::stereo() || in == juce::AudioChannelSet::mono();
}

void QuillmereProcessor::setSafeMode (bool value)
{
    safeMode = value;
    // The flag is stored before the file is written, so this instance sees the new value at once.
    writeSafeModeSetting (value);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuillmereProcessor();
}
