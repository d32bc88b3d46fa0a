#include "QuillmereProcessor.h"

QuillmereProcessor::QuillmereProcessor()
    : AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo())
                                       .withOutput ("Output", juce::AudioChannelSet::stereo()))
{
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuillmereProcessor();
}
