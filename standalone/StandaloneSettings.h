#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** The standalone's settings beside the framework's own, in the same file: an analyser listens
    from the start (the framework would mute a first run's input against feedback) and stays
    silent until its user passes the audio through to the output; both remembered between
    runs. */
namespace StandaloneSettings
{
    constexpr const char* muteInputKey = "shouldMuteInput"; // the framework's name for it
    constexpr const char* passOutputKey = "passOutput";

    /** Before the framework reads the settings: a first run's input live. A choice the user
        made in the audio settings stays. */
    void prepare (juce::PropertySet& settings);

    bool passesOutput (const juce::PropertySet& settings);
    void setPassesOutput (juce::PropertySet& settings, bool passes);

    /** Whether the open device both listens and plays (one device, input and output channels
        open): passing the audio through there can feed back into the input. */
    bool mayFeedBack (juce::AudioDeviceManager& devices);

    constexpr const char* feedbackWarning =
        "Orvel's input and output are the same audio device. Passing the audio through can feed the "
        "output back into the input, loudly. Turn your speakers down, or use headphones.";
}
