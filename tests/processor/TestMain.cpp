#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "TemporaryHome.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The processors' timers need a message manager; no test runs its loop, so ticks come
    // only when a test calls timerCallback itself.
    juce::ScopedJuceInitialiser_GUI framework;

    // Fallback for the whole run; tests that look at the settings file make their own.
    TemporaryHome home;

    return RUN_ALL_TESTS();
}
