// The standalone's settings as an analyser's: a first run listens (the framework's muting left
// out), a choice made in the audio settings stays, the output is silent until passed through,
// and the feedback warning is asked for only where one device listens and plays.

#include "standalone/StandaloneSettings.h"

#include <gtest/gtest.h>

TEST (StandaloneSettingsTests, AFirstRunListensAndIsSilentAndChoicesStay)
{
    juce::PropertySet fresh;
    StandaloneSettings::prepare (fresh);
    EXPECT_FALSE (fresh.getBoolValue (StandaloneSettings::muteInputKey, true)) << "the framework reads this: input live";
    EXPECT_FALSE (StandaloneSettings::passesOutput (fresh));

    // The user muted the input in the audio settings, and passed the output: both kept.
    juce::PropertySet chosen;
    chosen.setValue (StandaloneSettings::muteInputKey, true);
    StandaloneSettings::setPassesOutput (chosen, true);
    StandaloneSettings::prepare (chosen);
    EXPECT_TRUE (chosen.getBoolValue (StandaloneSettings::muteInputKey, false));
    EXPECT_TRUE (StandaloneSettings::passesOutput (chosen));
    StandaloneSettings::setPassesOutput (chosen, false);
    EXPECT_FALSE (StandaloneSettings::passesOutput (chosen));

    // No device open: nothing can feed back.
    juce::AudioDeviceManager devices;
    EXPECT_FALSE (StandaloneSettings::mayFeedBack (devices));
}
