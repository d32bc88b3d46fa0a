#include "common/TemporaryHomeFolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    // The SAFE switch writes the per-user settings file: keep it away from the real one.
    const TemporaryHomeFolder home;

    testing::InitGoogleTest (&argc, argv);

    const juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
